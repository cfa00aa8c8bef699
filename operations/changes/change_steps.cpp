/*
 * Finds, checks and commits changes to single records of the register, working on encoded bytes so
 * that a caller can prepare a change before anything is written. For a deposit, withdrawal or
 * edit, findFirstNumbered yields the record and its offset, the caller alters a copy of the bytes,
 * and rewriteJournaled needs both versions. A new account has no old bytes: its record and its
 * journal line are made together.
 */
#include "operations/changes/change_steps.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/number_parse.h"
#include "operations/journal_line.h"

bool findFirstNumbered(int storeFd, std::int32_t n, FoundRecord& found, StoreStatus& status) {
    RecordScanner scan(storeFd);
    const unsigned char* record = nullptr;
    if (!scan.nextNumbered(n, record)) {
        status = scan.status();
        return false;
    }
    // Copied out because `record` comes from the scanner, which ends with this function.
    std::copy_n(record, RECORD_SIZE, found.bytes.begin());
    found.offset = scan.recordOffset();
    status = {};
    return true;
}

BalanceRefusal creditRecord(RecordBytes& record, std::int32_t amount) {
    Account ac = decodeAccount(record.data());
    // Summed in 64 bits, since the sum itself could overflow 32: 2147483647 plus 1 gives
    // 2147483648 and is refused before `record` is touched.
    if (!fitsInt32(std::int64_t{ac.getBalance()} + amount)) return BalanceRefusal::OutOfRange;
    ac.credit(amount);
    encodeAccount(ac, record);
    return BalanceRefusal::None;
}

BalanceRefusal debitRecord(RecordBytes& record, std::int32_t amount) {
    Account ac = decodeAccount(record.data());
    const std::int64_t remaining = std::int64_t{ac.getBalance()} - amount;
    // A balance of 100 less 100 leaves 0 and passes; less 101 leaves -1 and is refused. Past this
    // test, only a negative `amount` can exceed the range.
    if (remaining < 0) return BalanceRefusal::Insufficient;
    if (!fitsInt32(remaining)) return BalanceRefusal::OutOfRange;
    ac.debit(amount);
    encodeAccount(ac, record);
    return BalanceRefusal::None;
}

StoreStatus rewriteJournaled(int storeFd, const FoundRecord& current, const RecordBytes& updated,
                             const RecordRewrite& rewrite, JournalAppender& journal,
                             StoreStatus& journaled) {
    // The journal is made ready, and its line made, before the record is written: nothing
    // after the rewrite may fail it.
    StoreStatus status = journal.prepare(storeFd, 0);
    if (status.ok()) {
        const Account before = decodeAccount(current.bytes.data());
        const Account after = decodeAccount(updated.data());
        const bool edit = rewrite.kind == ChangeKind::Edit;
        appendJournalLine(journal.lines(), {.kind = rewrite.kind,
                                            .after = after,
                                            .amount = edit ? std::nullopt : rewrite.amount,
                                            .before = edit ? &before : nullptr,
                                            .memo = rewrite.note.memo,
                                            .date = rewrite.note.date});
        status = rewriteRecord(storeFd, current.offset, updated, current.bytes);
    }
    if (!status.ok()) return status;
    // A failure here goes to `journaled` alone: the record is already rewritten, so the change
    // still counts as made.
    journaled = journal.append();
    return {};
}

RecordBytes newRecordJournaled(const Account& ac, JournalAppender& journal,
                               const ChangeNote& note) {
    const RecordBytes record = encodeNewRecord(ac);
    const Account stored = decodeAccount(record.data());
    // The line only waits in `journal` here; openCommand then hands it to appendRecord along with
    // the record.
    appendJournalLine(
        journal.lines(),
        {.kind = ChangeKind::Open, .after = stored, .memo = note.memo, .date = note.date});
    return record;
}
