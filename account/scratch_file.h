// The replacement store that a close or an import builds and then renames over the old
// one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "account/block_writer.h"
#include "account/store_builder.h"
#include "account/store_location.h"

// Built in a scratch file of its own, "Temp.dat." and six random characters, in the
// directory of the store's file (for a store behind a link, of the file the link names);
// see scratch_names.h. Until commit() succeeds, destroying it removes the scratch file.
// Use it only while holding the store open with StoreAccess::Replace: that exclusive
// lock keeps another copy's writes from going to the replaced store. While it exists, the signals
// that end the program wait (see DeferredSignals), and a copy interrupted by one of them
// stops and is removed.
class ScratchFile : public StoreBuilder {
public:
    ScratchFile() = default;

    // Creates a fresh scratch file for the store open on `storeFd`, which `where` names,
    // with the store's owner, group, permission bits and access ACL. OWNER_NOT_KEPT: the
    // system will not give it the store's owner or group. The leftover scratch files of
    // copies that were killed are removed first; a file of any other name is never
    // touched.
    StoreStatus create(int storeFd, const StoreLocation& where,
                       Writeback writeback = Writeback::AtSync);
    // Copies bytes [0, length) of the store.
    StoreStatus copyPrefix(int storeFd, off_t length);
    // Syncs the scratch file and renames it over the store. The new store stays open and
    // locked until this object goes, so the caller can sync the directory before the
    // other copy may change what a crash could still take back.
    StoreStatus commit();

private:
    StoreStatus openNew(const StoreLocation& where);

    std::string target_;
};
