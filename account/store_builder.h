// What a close, an import and the first store share: a new register's file, written
// whole beside the register and synced before it takes the store's name in one step.
#pragma once

#include <cstddef>
#include <string>

#include "account/block_writer.h"
#include "account/deferred_signals.h"
#include "account/store_file.h"

// The new file, its records gathered into blocks, and the scratch name it has until it
// takes the store's (none for an unnamed file). While it exists, the signals that end
// the program wait (see DeferredSignals). Until it has the store's name, destroying it
// removes its own name, while the file is still locked, so no cleaner can take it for a
// leftover. ScratchFile and NewStore each give it the store's name their own way.
class StoreBuilder {
public:
    StoreBuilder(const StoreBuilder&) = delete;
    StoreBuilder& operator=(const StoreBuilder&) = delete;

    StoreStatus appendRecord(const unsigned char* record);
    // Appends `count` records that lie one after the other at `records`: a large run
    // goes straight to the file, not through the gathered block.
    StoreStatus appendRecords(const unsigned char* records, std::size_t count);
    // The new file's descriptor, open for reading and writing.
    int fd() const { return file_.fd(); }

protected:
    StoreBuilder() = default;
    ~StoreBuilder();

    // Writes out the gathered records and syncs the file: it is then whole on disk and
    // may take the store's name.
    StoreStatus syncRecords();
    // The file has the store's name: its scratch name and the scratch files' mark go.
    void tookStoreName();

    DeferredSignals deferred_;  // declared first, so it goes last
    StoreFile file_;
    BlockWriter writer_;
    std::string name_;  // the file's scratch name, until it has the store's
};
