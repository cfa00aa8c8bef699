#include "account/store_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "account/deferred_signals.h"
#include "account/journal.h"
#include "account/record_scan.h"
#include "account/store_create.h"
#include "account/store_file.h"
#include "account/store_location.h"
#include "account/store_open.h"

namespace {

// Writes the record after the last whole record of a store this call holds locked.
StoreStatus appendToStore(StoreFile& store, const RecordBytes& record, JournalAppender& journal,
                          StoreStatus& journaled, bool* held) {
    if (held != nullptr) *held = false;
    if (held != nullptr) {
        RecordScanner scan(store.fd());
        const unsigned char* found = nullptr;
        *held = scan.nextNumbered(decodeAccountNo(record.data()), found);
        if (*held || !scan.status().ok()) return scan.status();
    }
    struct stat st {};
    if (::fstat(store.fd(), &st) != 0) return lastError();
    StoreStatus status = journal.prepare(store.fd(), journal.lines().size());
    if (!status.ok()) return status;
    // A torn tail is what a cut-short write left; the new record takes its place.
    const off_t end = wholeRecordsEnd(st.st_size);

    const DeferredSignals deferred;
    status = writeAllAt(store.fd(), record.data(), record.size(), end);
    if (status.ok()) status = syncFile(store.fd());
    // A close in another copy may have renamed this store into place, and its name is
    // durable only once the directory is synced.
    if (status.ok()) status = syncStoreDirectory();
    if (!status.ok()) {
        // Cut off whatever the failed step may have left behind, for good. The lock makes
        // sure the name still refers to this file and that no other copy wrote to it.
        if (::ftruncate(store.fd(), end) == 0) (void)syncFile(store.fd());
        return status;
    }
    journaled = journal.append();
    // The record is on disk once the syncs succeeded; a failing close cannot undo that.
    (void)store.close();
    return {};
}

}  // namespace

StoreStatus appendRecord(const RecordBytes& record, JournalAppender& journal,
                         StoreStatus& journaled, bool* held) {
    if (held != nullptr) *held = false;
    // Two rounds cover the other copy creating the store between this one's look and its
    // own creation; a third finding the name taken means it names nothing openable.
    for (int round = 0; round < 3; ++round) {
        StoreFile store = openStoreForWriting(FORM_WAIT);
        if (store.isOpen()) return appendToStore(store, record, journal, journaled, held);
        if (store.openStatus().error != ENOENT) return store.openStatus();
        bool nameTaken = false;
        const StoreStatus status = createStore(record, nameTaken, journal, journaled);
        if (!nameTaken) return status;
    }
    // "account.dat" exists but cannot be opened: a symbolic link to nowhere, for one.
    return StoreStatus{ENOENT};
}

StoreStatus rewriteRecord(int fd, off_t offset, const RecordBytes& updated,
                          const RecordBytes& original) {
    const DeferredSignals deferred;
    StoreStatus status = writeAllAt(fd, updated.data(), updated.size(), offset);
    if (status.ok()) status = syncFile(fd);
    // The store may have been renamed into place by a close whose directory sync failed.
    if (status.ok()) status = syncStoreDirectory();
    if (!status.ok()) {
        // The old bytes go back, synced, so neither a later read nor a crash shows a change
        // that was reported as not saved. After a failed sync their durability is not
        // claimed either.
        if (writeAllAt(fd, original.data(), original.size(), offset).ok()) {
            (void)syncFile(fd);
        }
    }
    return status;
}
