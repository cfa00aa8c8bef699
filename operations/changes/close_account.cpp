#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "account/record_format.h"
#include "account/store.h"
#include "operations/changes/change_steps.h"
#include "operations/journal_line.h"
#include "operations/operations.h"
#include "operations/reports/report_output.h"

namespace {

// Builds the replacement store without the records numbered `n`, starting at the first
// of them, and puts it in the store's place. The records before it go by the kernel's
// copy, which shares their blocks where the file system can. The scan still reads every
// record after it, for the others numbered `n`, and the runs of records kept between them
// go to the file straight from the scan's block: shifted by a record or more, they share
// no block with the old store, and the kernel's copy of them was slower than these writes
// in a trial. A torn tail, never returned by the scan, is left out. The journal lines of
// the records left out after the first are added to `lines`.
StoreStatus replaceWithout(std::int32_t n, int storeFd, const Closing& closing, RecordScanner& scan,
                           ScratchFile& scratch, std::string& lines) {
    const StoreLocation& where = closing.where;
    StoreStatus status = scratch.create(storeFd, where);
    if (status.ok()) status = scratch.copyPrefix(storeFd, scan.recordOffset());
    const unsigned char* records = nullptr;
    std::size_t count = 0;
    while (status.ok() && scan.nextRecords(records, count)) {
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* record = records + i * RECORD_SIZE;
            if (decodeAccountNo(record) != n) continue;
            status = scratch.appendRecords(records + runStart * RECORD_SIZE, i - runStart);
            if (!status.ok()) return status;
            const Account removed = decodeAccount(record);
            appendJournalLine(lines, {.kind = ChangeKind::Close,
                                      .after = removed,
                                      .memo = closing.note.memo,
                                      .date = closing.note.date});
            if (closing.onRemoved) closing.onRemoved(removed);
            runStart = i + 1;
        }
        status = scratch.appendRecords(records + runStart * RECORD_SIZE, count - runStart);
    }
    if (status.ok()) status = scan.status();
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
    if (closing.onRemoved) closing.onRemoved(closing.closed);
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
        appendJournalLine(journal.lines(), {.kind = ChangeKind::Close,
                                            .after = closing.closed,
                                            .memo = closing.note.memo,
                                            .date = closing.note.date});
        status = replaceWithout(n, storeFd, closing, scan, scratch, journal.lines());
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
