#include <cstdint>
#include <iostream>
#include <string>

#include "account/record_format.h"
#include "account/store.h"
#include "operations/changes/change_steps.h"
#include "operations/journal/journal_line.h"
#include "operations/operations.h"
#include "operations/reports/report_output.h"

namespace {

// Builds the replacement store without the records numbered `n`, starting at the first
// of them, and puts it in the store's place. Each run of kept records is copied whole,
// by the kernel where it can: the records before the first one, and those between two
// that go and after the last. The scan still reads every record after the first, for
// the others numbered `n`, and a torn tail, never returned by it, is left out. The
// journal lines of the records left out after the first are added to `lines`.
StoreStatus replaceWithout(std::int32_t n, int storeFd, const StoreLocation& where,
                           RecordScanner& scan, ScratchFile& scratch, std::string& lines) {
    // A run is copied once it is this long, while its records are fresh in the caches,
    // rather than all at once at its end.
    constexpr off_t RUN_PART = off_t{8} * 1024 * 1024;
    StoreStatus status = scratch.create(storeFd, where);
    if (status.ok()) status = scratch.copyRange(storeFd, 0, scan.recordOffset());
    off_t runStart = scan.recordOffset() + static_cast<off_t>(RECORD_SIZE);
    off_t runEnd = runStart;
    const unsigned char* record = nullptr;
    while (status.ok() && scan.next(record)) {
        const off_t at = scan.recordOffset();
        if (decodeAccountNo(record) == n) {
            status = scratch.copyRange(storeFd, runStart, at - runStart);
            runStart = at + static_cast<off_t>(RECORD_SIZE);
            appendJournalLine(lines, {ChangeKind::Close, decodeAccount(record)});
        } else if (at - runStart >= RUN_PART) {
            status = scratch.copyRange(storeFd, runStart, RUN_PART);
            runStart += RUN_PART;
        }
        runEnd = at + static_cast<off_t>(RECORD_SIZE);
    }
    if (status.ok()) status = scan.status();
    if (status.ok()) status = scratch.copyRange(storeFd, runStart, runEnd - runStart);
    if (status.ok()) status = scratch.commit();
    return status;
}

}  // namespace

CloseOutcome closeNumbered(int storeFd, std::int32_t n, Closing& closing) {
    // Nothing is rewritten unless a record goes: find the first one before the copy.
    RecordScanner scan(storeFd);
    const unsigned char* record = nullptr;
    if (!scan.nextNumbered(n, record)) {
        closing.status = scan.status();
        return closing.status.ok() ? CloseOutcome::NotFound : CloseOutcome::Failed;
    }
    closing.closed = decodeAccount(record);
    StoreStatus status = locateLockedStore(storeFd, closing.where);
    // What the steps after the rename need is opened before it, the directory to sync and
    // the journal, so that no lack of descriptors or memory can strike once it is done.
    if (status.ok()) {
        closing.directory = openDirectory(closing.where.directory);
        status = closing.directory.openStatus();
    }
    JournalAppender& journal = closing.journal;
    if (status.ok()) status = journal.prepare(storeFd, closing.where, 0);
    // The rename happens inside, while the old store is still held locked, and the new
    // store is locked from before the rename until `closing` goes.
    ScratchFile& scratch = closing.scratch.emplace();
    if (status.ok()) {
        appendJournalLine(journal.lines(), {ChangeKind::Close, closing.closed});
        status = replaceWithout(n, storeFd, closing.where, scan, scratch, journal.lines());
    }
    closing.status = status;
    if (!status.ok()) return CloseOutcome::Failed;
    // Still under the locks: the other copy must not change the new store while a crash
    // could yet bring the old one back under its name.
    status = syncDirectory(closing.directory);
    if (!status.ok()) {
        // A crash could yet bring the old store back: a journal line would then tell of
        // a close the register never had.
        closing.status = status;
        return CloseOutcome::NotConfirmed;
    }
    closing.journaled = journal.append();
    return CloseOutcome::Done;
}

void closeAccount(std::int32_t n) {
    // Exclusive from the scan until the directory is synced after the rename: a change the
    // other copy made to the old store after the copy was taken would be lost with it.
    StoreFile store = openStoreOrSay(StoreAccess::Replace);
    if (!store.isOpen()) return;
    Closing closing;
    switch (closeNumbered(store.fd(), n, closing)) {
    case CloseOutcome::NotFound:
        std::cout << "\n\n\t\t\tRecord Not Found ";
        return;
    case CloseOutcome::Failed:
        std::cout << "\n\nRecord not deleted: " << closing.status.reason();
        return;
    case CloseOutcome::NotConfirmed:
        store.close();
        std::cout << "\n\nRecord Deleted, but not confirmed on disk: " << closing.status.reason();
        return;
    case CloseOutcome::Done:
        break;
    }
    store.close();
    std::cout << "\n\nRecord Deleted ..";
    sayIfNotJournaled(closing.journaled, closing.journal.name());
    // Out before the scratch file's hold on the signals that end the program goes.
    std::cout.flush();
}
