// A transfer takes an amount from one account and pays it into another: both records
// change, or neither does, whatever stops the program on the way (see
// account/transfer_intent.h for how). The rules are the menu's: the first record with
// each number is the one changed, the withdrawal's overdraft rule for the account paid
// from, the deposit's range for the one paid into.
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/number_parse.h"
#include "operations/commands/command_output.h"
#include "operations/commands/commands.h"
#include "operations/journal/journal_line.h"
#include "operations/reports/report_output.h"

namespace {

// Room for the two journal lines: far more than two lines of the program take.
constexpr std::size_t LINES_ROOM = 1024;

struct Found {
    bool from = false;
    bool to = false;
};

// Walks the store once for the first record of each of the two numbers.
StoreStatus findBoth(int fd, TransferIntent& intent, Found& found) {
    RecordScanner scan(fd);
    const unsigned char* record = nullptr;
    while (!(found.from && found.to) && scan.next(record)) {
        const std::int32_t n = decodeAccountNo(record);
        TransferSide* const side = n == intent.from.accountNo && !found.from ? &intent.from
                                   : n == intent.to.accountNo && !found.to   ? &intent.to
                                                                             : nullptr;
        if (side == nullptr) continue;
        (side == &intent.from ? found.from : found.to) = true;
        side->offset = scan.recordOffset();
        std::copy_n(record, RECORD_SIZE, side->before.begin());
    }
    return scan.status();
}

std::string accountWhat(std::int32_t n) { return "account " + std::to_string(n); }

// The new balances, or false after saying why the transfer is refused.
bool applyRules(TransferIntent& intent) {
    Account from = decodeAccount(intent.from.before.data());
    Account to = decodeAccount(intent.to.before.data());
    const std::string amount = std::to_string(intent.amount);
    if (std::int64_t{from.getBalance()} - intent.amount < 0) {
        complainAbout(accountWhat(from.accountNo), "insufficient balance (balance " +
                                                       std::to_string(from.getBalance()) +
                                                       ", transfer " + amount + ")");
        return false;
    }
    if (!fitsInt32(std::int64_t{to.getBalance()} + intent.amount)) {
        complainAbout(accountWhat(to.accountNo), "balance out of range (balance " +
                                                     std::to_string(to.getBalance()) +
                                                     ", transfer " + amount + ")");
        return false;
    }
    from.debit(intent.amount);
    to.credit(intent.amount);
    // Only the balances are re-encoded: the gap bytes stay as they are on disk.
    intent.from.after = intent.from.before;
    intent.to.after = intent.to.before;
    encodeAccount(from, intent.from.after);
    encodeAccount(to, intent.to.after);
    return true;
}

// The journal's two lines, each naming the other account.
void appendTransferLines(std::string& lines, const TransferIntent& intent) {
    const Account from = decodeAccount(intent.from.after.data());
    const Account to = decodeAccount(intent.to.after.data());
    const std::string start = journalLineStart();
    appendJournalLine(lines, start,
                      {TRANSFER_OUT, from, intent.amount, nullptr, intent.to.accountNo});
    appendJournalLine(lines, start,
                      {TRANSFER_IN, to, intent.amount, nullptr, intent.from.accountNo});
}

// Where the journal's whole lines end now, for the intent: a recovery puts the lines
// there only if they are not there already.
off_t journalEndNow(const StoreLocation& where) {
    const StoreFile journal = openJournal(where);
    off_t end = 0;
    if (journal.isOpen() && !journalLinesEnd(journal.fd(), end).ok()) end = 0;
    return end;
}

// "transfer FROM TO: balances B C", with the balances after.
std::string resultLine(const TransferIntent& intent) {
    return "transfer " + std::to_string(intent.from.accountNo) + " " +
           std::to_string(intent.to.accountNo) + ": balances " +
           std::to_string(decodeAccount(intent.from.after.data()).balance) + " " +
           std::to_string(decodeAccount(intent.to.after.data()).balance) + "\n";
}

// Under the store's exclusive lock: finds both records, checks the rules, and makes the
// transfer.
ExitStatus transferLocked(StoreFile& store, TransferIntent& intent) {
    Found found;
    StoreStatus status = findBoth(store.fd(), intent, found);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    if (!found.from || !found.to) {
        complainAbout(accountWhat(found.from ? intent.to.accountNo : intent.from.accountNo),
                      "no such account");
        return ExitStatus::Failed;
    }
    if (!applyRules(intent)) return ExitStatus::Failed;

    // Everything the steps after the commit need is had before it: the journal opened and
    // its lines made, the intent's bytes and its directory.
    StoreLocation where;
    status = locateLockedStore(store.fd(), where);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    JournalAppender journal;
    status = journal.prepare(store.fd(), where, LINES_ROOM);
    if (status.ok()) {
        appendTransferLines(journal.lines(), intent);
        intent.lines = journal.lines();
        intent.journalEnd = journalEndNow(where);
    }
    TransferIntentFile intentFile;
    if (status.ok()) status = intentFile.prepare(where, intent);
    const std::string result = resultLine(intent);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    // From the first byte written until the result is out, a signal that asks the program
    // to end waits.
    const DeferredSignals deferred;
    bool intentLeft = false;
    status = intentFile.commit(store.fd(), intentLeft);
    if (!status.ok()) {
        complainAboutStore(status);
        if (intentLeft) {
            complainAbout(intentFile.path(),
                          "the transfer is not made, but undoing it is not confirmed on disk: "
                          "the next copy to open the register undoes it");
        }
        return ExitStatus::Failed;
    }
    const StoreStatus journaled = journal.append();
    (void)intentFile.finish();
    store.close();
    return tellChangeMade(result, journaled, journal.name());
}

}  // namespace

ExitStatus transferCommand(std::int32_t from, std::int32_t to, std::int32_t amount) {
    // A script's transfer is worth the longer wait, as an import is.
    StoreFile store = openStoreForWriting(FORM_WAIT);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    TransferIntent intent;
    intent.from.accountNo = from;
    intent.to.accountNo = to;
    intent.amount = amount;
    return transferLocked(store, intent);
}
