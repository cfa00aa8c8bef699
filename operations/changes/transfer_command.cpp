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
#include "console/control_characters.h"
#include "console/number_parse.h"
#include "console/program_identity.h"
#include "operations/changes/change_steps.h"
#include "operations/command_output.h"
#include "operations/commands.h"
#include "operations/journal_line.h"
#include "operations/reports/report_output.h"

namespace {

// Room for the two journal lines: far more than two lines of the program take, memos
// included.
constexpr std::size_t LINES_ROOM = 4096;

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

// The new records, by the withdrawal's rules for the account paid from and the deposit's
// for the one paid into, or false after saying why the transfer is refused.
bool applyRules(TransferIntent& intent) {
    intent.from.after = intent.from.before;
    intent.to.after = intent.to.before;
    for (TransferSide* side : {&intent.from, &intent.to}) {
        const bool paying = side == &intent.from;
        const BalanceRefusal refusal = paying ? debitRecord(side->after, intent.amount)
                                              : creditRecord(side->after, intent.amount);
        if (refusal != BalanceRefusal::None) {
            complainAboutBalance(side->accountNo, refusal,
                                 decodeAccount(side->before.data()).getBalance(), "transfer",
                                 intent.amount);
            return false;
        }
    }
    return true;
}

// Under the store's exclusive lock: finds both records, checks the rules, and makes the
// transfer.
ExitStatus transferLocked(StoreFile& store, TransferIntent& intent, const ChangeNote& note) {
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
    // its lines made, and the result.
    JournalAppender journal;
    status = journal.prepare(store.fd(), LINES_ROOM);
    if (status.ok()) {
        appendTransferLines(journal.lines(), journalLineStart(),
                            decodeAccount(intent.from.after.data()),
                            decodeAccount(intent.to.after.data()), intent.amount, note);
    }
    const ResultLine result(intent.from.accountNo, intent.to.accountNo,
                            decodeAccount(intent.from.after.data()).balance,
                            decodeAccount(intent.to.after.data()).balance);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    // From the first byte written until the result is out, a signal that asks the program
    // to end waits.
    const DeferredSignals deferred;
    TransferMade made;
    status = commitTransfer(store.fd(), intent, journal, made);
    if (!status.ok()) {
        // A journal whose name could not be found (the register's own location failed)
        // is told as the register's failure.
        if (made.journalRefused && !journal.name().empty()) {
            complainAbout(std::string(journal.name()),
                          std::string(status.reason()) + " (the transfer is not made)");
        } else {
            complainAboutStore(status);
        }
        return ExitStatus::Failed;
    }
    store.close();
    const ExitStatus told = tellChangeMade(result.text(), {}, journal.name());
    // Its lines are synced with the piece before them: the next opening completes the
    // records whatever happens now, so this is a warning, not a failure.
    if (!made.recordsLeft.ok()) {
        std::cerr << PROGRAM_NAME << ": " << quotedName(storeFile())
                  << ": the change is made but not confirmed on disk: " << made.recordsLeft.reason()
                  << '\n';
    }
    return told;
}

}  // namespace

ExitStatus transferCommand(std::int32_t from, std::int32_t to, std::int32_t amount,
                           const ChangeNote& note) {
    // A script's transfer is worth the longer wait, as an import is.
    StoreFile store = openStoreForWriting(FORM_WAIT);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    TransferIntent intent;
    intent.from.accountNo = from;
    intent.to.accountNo = to;
    intent.amount = amount;
    return transferLocked(store, intent, note);
}
