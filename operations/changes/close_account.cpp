#include <cstdint>
#include <iostream>
#include <string>

#include "account/record_format.h"
#include "account/store.h"
#include "operations/journal/journal_line.h"
#include "operations/operations.h"
#include "operations/reports/report_output.h"

namespace {

// Builds the replacement store without the records numbered `n`, starting at the first
// of them, and puts it in the store's place. The journal lines of the records left out
// after the first are added to `lines`.
StoreStatus replaceWithout(std::int32_t n, int storeFd, const StoreLocation& where,
                           RecordScanner& scan, ScratchFile& scratch, std::string& lines) {
    StoreStatus status = scratch.create(storeFd, where);
    if (status.ok()) status = scratch.copyPrefix(storeFd, scan.recordOffset());
    const unsigned char* record = nullptr;
    while (status.ok() && scan.next(record)) {
        if (decodeAccountNo(record) != n) {
            status = scratch.appendRecord(record);
        } else {
            appendJournalLine(lines, {"close", decodeAccount(record)});
        }
    }
    if (status.ok()) status = scan.status();
    if (status.ok()) status = scratch.commit();
    return status;
}

}  // namespace

void closeAccount(std::int32_t n) {
    // Exclusive from the scan until the directory is synced after the rename: a change the
    // other copy made to the old store after the copy was taken would be lost with it.
    StoreFile store = openStoreOrSay(StoreAccess::Replace);
    if (!store.isOpen()) return;
    // Nothing is rewritten unless a record goes: find the first one before the copy.
    RecordScanner scan(store.fd());
    const unsigned char* record = nullptr;
    if (!scan.nextNumbered(n, record)) {
        if (!scan.status().ok()) {
            std::cout << "\n\nRecord not deleted: " << scan.status().reason();
        } else {
            std::cout << "\n\n\t\t\tRecord Not Found ";
        }
        return;
    }
    StoreLocation where;
    StoreStatus status = locateLockedStore(store.fd(), where);
    // What the steps after the rename need is opened before it, the directory to sync and
    // the journal, so that no lack of descriptors or memory can strike once it is done.
    StoreFile directory;
    if (status.ok()) {
        directory = openDirectory(where.directory);
        status = directory.openStatus();
    }
    JournalAppender journal;
    if (status.ok()) status = journal.prepare(store.fd(), where, 0);
    // The rename happens inside, while the old store is still held locked, and the new
    // store is locked from before the rename until this call ends.
    ScratchFile scratch;
    if (status.ok()) {
        appendJournalLine(journal.lines(), {"close", decodeAccount(record)});
        status = replaceWithout(n, store.fd(), where, scan, scratch, journal.lines());
    }
    if (!status.ok()) {
        std::cout << "\n\nRecord not deleted: " << status.reason();
        return;
    }
    // Still under the locks: the other copy must not change the new store while a crash
    // could yet bring the old one back under its name.
    status = syncDirectory(directory);
    if (!status.ok()) {
        // A crash could yet bring the old store back: a journal line would then tell of
        // a close the register never had.
        store.close();
        std::cout << "\n\nRecord Deleted, but not confirmed on disk: " << status.reason();
        return;
    }
    const StoreStatus journaled = journal.append();
    store.close();
    std::cout << "\n\nRecord Deleted ..";
    sayIfNotJournaled(journaled, journal.name());
    // Out before the scratch file's hold on the signals that end the program goes.
    std::cout.flush();
}
