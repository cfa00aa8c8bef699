// The changes as commands: the menu's steps (operations/changes/change_steps.h) with the
// answers given on the command line. Unlike the menu, a command asks nothing between
// finding the record and changing it, so it takes the store's exclusive lock once, for
// both, and waits for it as long as the menu waits once a form is filled in.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <string>

#include "account/account.h"
#include "account/decimal_text.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/control_characters.h"
#include "operations/changes/change_steps.h"
#include "operations/command_output.h"
#include "operations/commands.h"
#include "operations/reports/report_output.h"

namespace {

// The store, open and locked for a change, or nothing after saying why.
StoreFile openForChange() {
    StoreFile store = openStoreForWriting(FORM_WAIT);
    if (!storeUsableOrComplain(store)) return StoreFile{};
    return store;
}

// Finds the first record numbered `n` in the locked store; false after saying why not.
bool findOrComplain(int storeFd, std::int32_t n, FoundRecord& found) {
    StoreStatus status;
    if (findFirstNumbered(storeFd, n, found, status)) return true;
    if (status.ok()) {
        complainAbout(accountWhat(n), "no such account");
    } else {
        complainAboutStore(status);
    }
    return false;
}

// Says why a deposit or a withdrawal of `amount` was refused, with the balance it met.
// Makes the change in `updated`, which holds the record found; false after saying why
// it is refused.
using Change = std::function<bool(const FoundRecord& found, RecordBytes& updated)>;

// Rewrites the first record numbered `n` as `change` makes it, and journals it as
// `rewrite` says, all under one exclusive lock.
ExitStatus rewriteFirst(std::int32_t n, const RecordRewrite& rewrite, const Change& change) {
    StoreFile store = openForChange();
    if (!store.isOpen()) return ExitStatus::Failed;
    FoundRecord found;
    if (!findOrComplain(store.fd(), n, found)) return ExitStatus::Failed;
    // Only the fields are re-encoded: the gap bytes stay as they are on disk.
    RecordBytes updated = found.bytes;
    if (!change(found, updated)) return ExitStatus::Failed;
    // From the rewrite until its result is out, a signal that asks the program to end
    // waits, so the change is neither left out of the journal nor left untold.
    const DeferredSignals deferred;
    JournalAppender journal;
    StoreStatus journaled;
    const StoreStatus status = rewriteJournaled(store.fd(), found, updated, rewrite, journal,
                                                journaled);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    store.close();
    const ResultLine result(changeKindName(rewrite.kind), n,
                            decodeAccount(updated.data()).getBalance());
    return tellChangeMade(result.text(), journaled, journal.name());
}

// What a close tells of the records it removed: "close N: balance B" for one, as every
// change tells its balance, and for several "close N: K records removed, balances B1, B2
// and B3". Its text is made as the records are found, before the rename; text() then
// needs no memory.
class CloseResult {
public:
    explicit CloseResult(std::int32_t n) : n_(n) {}

    void add(const Account& removed) {
        ++count_;
        if (count_ > 1) {
            lastSeparator_ = balances_.size();
            balances_.append(", ");
        }
        char digits[DECIMAL_ROOM];
        balances_.append(digits, writeDecimal(digits, removed.getBalance()));
        text_.reserve(balances_.size() + 64 + 3 * DECIMAL_ROOM + PATH_MAX + 4);
    }

    std::string_view text() {
        char digits[DECIMAL_ROOM];
        text_.assign("close ");
        text_.append(digits, writeDecimal(digits, n_));
        if (count_ == 1) {
            text_.append(": balance ").append(balances_);
        } else {
            text_.append(": ");
            text_.append(digits, writeDecimal(digits, static_cast<std::int32_t>(count_)));
            text_.append(" records removed, balances ");
            text_.append(balances_, 0, lastSeparator_).append(" and ");
            text_.append(balances_, lastSeparator_ + 2);
        }
        appendRegisterName(text_);
        text_.push_back('\n');
        return text_;
    }

private:
    std::int32_t n_;
    std::size_t count_ = 0;
    std::string balances_;
    std::size_t lastSeparator_ = 0;  // where the last ", " begins
    std::string text_;
};

// close --dry-run: the records numbered `n` that a close would remove, read as a report
// reads the register, and nothing changed.
ExitStatus sayWhatCloseRemoves(std::int32_t n) {
    const StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    unlockStore(store.fd());
    CloseResult result(n);
    bool found = false;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.nextNumbered(n, record)) {
        found = true;
        result.add(decodeAccount(record));
    }
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return ExitStatus::Failed;
    }
    if (!found) {
        complainAbout(accountWhat(n), "no such account");
        return ExitStatus::Failed;
    }
    std::cout << "would " << result.text();
    return finishReport(ExitStatus::Done);
}

}  // namespace

ExitStatus openCommand(std::int32_t n, std::string_view name, std::string_view type,
                       std::int32_t amount, bool duplicate, const ChangeNote& note) {
    Account ac;
    ac.accountNo = n;
    ac.balance = amount;
    if (!takeDetails(name, type, ac)) return ExitStatus::Failed;
    JournalAppender journal;
    const RecordBytes record = newRecordJournaled(ac, journal, note);
    const ResultLine result("open", n, amount);
    const DeferredSignals deferred;
    StoreStatus journaled;
    // A second record with a number is what the menu allows and a script rarely means:
    // the first record with it stays the one every change finds. So it takes --duplicate,
    // and the search for the number shares the append's lock.
    bool held = false;
    const StoreStatus status = appendRecord(record, journal, journaled,
                                            duplicate ? nullptr : &held);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    if (held) {
        complainAbout(accountWhat(n),
                      "already held (use --duplicate to open another record with that number)");
        return ExitStatus::Failed;
    }
    return tellChangeMade(result.text(), journaled, journal.name());
}

ExitStatus depositCommand(std::int32_t n, std::int32_t amount, const ChangeNote& note) {
    return rewriteFirst(n, {ChangeKind::Deposit, amount, note},
                        [&](const FoundRecord& found, RecordBytes& updated) {
                            const BalanceRefusal refusal = creditRecord(updated, amount);
                            if (refusal == BalanceRefusal::None) return true;
                            complainAboutBalance(n, refusal,
                                                 decodeAccount(found.bytes.data()).getBalance(),
                                                 "deposit", amount);
                            return false;
                        });
}

ExitStatus withdrawCommand(std::int32_t n, std::int32_t amount, const ChangeNote& note) {
    return rewriteFirst(n, {ChangeKind::Withdraw, amount, note},
                        [&](const FoundRecord& found, RecordBytes& updated) {
                            const BalanceRefusal refusal = debitRecord(updated, amount);
                            if (refusal == BalanceRefusal::None) return true;
                            complainAboutBalance(n, refusal,
                                                 decodeAccount(found.bytes.data()).getBalance(),
                                                 "withdrawal", amount);
                            return false;
                        });
}

ExitStatus editCommand(std::int32_t n, std::string_view name, std::string_view type,
                       const ChangeNote& note) {
    Account given;
    if (!takeDetails(name, type, given)) return ExitStatus::Failed;
    // The name and type given, over the record as it is: the number and balance stay.
    return rewriteFirst(n, {ChangeKind::Edit, std::nullopt, note},
                        [&](const FoundRecord& found, RecordBytes& updated) {
                            Account ac = decodeAccount(found.bytes.data());
                            std::copy_n(given.holderName, NAME_FIELD_SIZE, ac.holderName);
                            ac.accountType = given.accountType;
                            encodeAccount(ac, updated);
                            return true;
                        });
}

ExitStatus closeCommand(std::int32_t n, bool dryRun, const ChangeNote& note) {
    if (dryRun) return sayWhatCloseRemoves(n);
    // Exclusive from the scan until the directory is synced after the rename, as the
    // menu's close holds it.
    StoreFile store = openForChange();
    if (!store.isOpen()) return ExitStatus::Failed;
    Closing closing;
    closing.note = note;
    CloseResult result(n);
    closing.onRemoved = [&result](const Account& removed) { result.add(removed); };
    switch (closeNumbered(store.fd(), n, closing)) {
    case CloseOutcome::NotFound:
        complainAbout(accountWhat(n), "no such account");
        return ExitStatus::Failed;
    case CloseOutcome::Failed:
        // A signal that asked the program to end stopped the copy: the scratch file goes,
        // and then the program ends as the signal asks.
        if (closing.status.error == EINTR) {
            complainAbout(quotedName(storeFile()), "interrupted");
        } else {
            complainAboutStore(closing.status);
        }
        return ExitStatus::Failed;
    case CloseOutcome::NotConfirmed:
    case CloseOutcome::Done:
        break;
    }
    store.close();
    // The result goes out while the scratch file, now the store, still holds the signals.
    const bool confirmed = closing.status.ok();
    return tellChangeMade(result.text(), closing.journaled, closing.journal.name(),
                          confirmed ? StoreStatus{} : closing.status);
}
