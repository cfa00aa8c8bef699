#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/console.h"
#include "console/number_parse.h"
#include "operations/journal/journal_line.h"
#include "operations/operations.h"
#include "operations/reports/report_output.h"

namespace {

// What the operator asked for. No lock is held while the operator types, so it is applied
// to the record as the store holds it once the change is made: another copy may have
// changed the record, or moved it, meanwhile.
struct Request {
    std::int32_t amt = 0;  // a deposit or a withdrawal
    Account edited;        // an edit: the new fields
};

// Asks for the change to the account shown. False: input ended, nothing is asked for.
using Dialogue = bool (*)(const Account& shown, Request& request);
// Makes the change in `updated`, which holds the record as it is now; `shown` is the
// record the operator saw. False, after saying why: the change is refused.
using Apply = bool (*)(const Request& request, const RecordBytes& shown, RecordBytes& updated);

// Finds the first record numbered `n` in the store open on `fd`. When there is none, or
// the store cannot be read, says so and returns false.
bool findFirst(int fd, std::int32_t n, RecordBytes& bytes, off_t& offset) {
    RecordScanner scan(fd);
    const unsigned char* record = nullptr;
    if (!scan.nextNumbered(n, record)) {
        if (!scan.status().ok()) {
            std::cout << "\n\n\t\t\tRecord not saved: " << scan.status().reason();
        } else {
            std::cout << "\n\n\t\t\tRecord Not Found ";
        }
        return false;
    }
    std::copy_n(record, RECORD_SIZE, bytes.begin());
    offset = scan.recordOffset();
    return true;
}

// Whether the record at `offset` of the store open on `fd` still carries the number `n`,
// and if so its bytes.
bool stillNumbered(int fd, off_t offset, std::int32_t n, RecordBytes& bytes) {
    return readAt(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size()) &&
           decodeAccountNo(bytes.data()) == n;
}

// Appends the journal line of an update made from `before` to `after` to `line`: a
// deposit's or withdrawal's with the amount entered, an edit's with the record as it was.
void appendUpdateLine(std::string& line, const char* operation, const Request& request,
                      const Account& before, const Account& after) {
    if (std::strcmp(operation, "edit") == 0) {
        appendJournalLine(line, {operation, after, std::nullopt, &before});
    } else {
        appendJournalLine(line, {operation, after, request.amt});
    }
}

// Finds the first record numbered `n`, shows it, lets `dialogue` ask for a change and
// makes it with `apply` over that record as it is then, and journals it as `operation`
// under the same lock. Later records with the same number are neither shown nor touched.
void updateFirstMatch(std::int32_t n, const char* operation, Dialogue dialogue, Apply apply) {
    // Shared while the record is looked for, and let go before the operator is asked
    // anything, so every other copy goes on meanwhile. Opened for writing, so a store the
    // user may not change is refused before anything is asked; kept open, so the file
    // stays the same one for as long as no close replaces it.
    StoreFile store = openStoreOrSay(StoreAccess::Inspect);
    if (!store.isOpen()) return;
    RecordBytes shown{};
    off_t offset = 0;
    if (!findFirst(store.fd(), n, shown, offset)) return;
    unlockStore(store.fd());
    decodeAccount(shown.data()).showDetails();
    Request request;
    if (!dialogue(decodeAccount(shown.data()), request)) return;

    // Exclusive from finding the record again to the rewrite. The operator has answered
    // already, so the wait is the longer one.
    bool sameFile = false;
    store = relockForWriting(std::move(store), FORM_WAIT, sameFile);
    if (!store.isOpen()) {
        sayStoreNotOpened(store.openStatus());
        return;
    }
    // Records move only when a close replaces the store; in the same file, the record
    // shown is where it was unless another copy's edit gave it another number.
    RecordBytes current{};
    if (!(sameFile && stillNumbered(store.fd(), offset, n, current)) &&
        !findFirst(store.fd(), n, current, offset)) {
        return;
    }
    // Only the fields are re-encoded: the gap bytes stay as they are on disk.
    RecordBytes updated = current;
    if (!apply(request, shown, updated)) return;
    // The journal is made ready, and its line made, before the record is written: nothing
    // after the rewrite may fail it. From the rewrite until its message is out, a signal
    // that asks the program to end waits, so the change is neither left out of the
    // journal nor left untold.
    const DeferredSignals deferred;
    JournalAppender journal;
    StoreStatus status = journal.prepare(store.fd(), 0);
    if (status.ok()) {
        appendUpdateLine(journal.lines(), operation, request, decodeAccount(current.data()),
                         decodeAccount(updated.data()));
        status = rewriteRecord(store.fd(), offset, updated, current);
    }
    if (!status.ok()) {
        std::cout << "\n\n\t\t\tRecord not saved: " << status.reason();
        return;
    }
    const StoreStatus journaled = journal.append();
    store.close();
    std::cout << "\n\n\t\t\tRecord Updated";
    sayIfNotJournaled(journaled, journal.name());
    std::cout.flush();
}

bool depositDialogue(const Account& /*shown*/, Request& request) {
    std::cout << "\n\n\t\t\tTO DEPOSITSS AMOUNT";
    return askInteger("\n\n\t\t\tEnter The amount to be deposited: ", request.amt);
}

bool applyDeposit(const Request& request, const RecordBytes& /*shown*/, RecordBytes& updated) {
    Account ac = decodeAccount(updated.data());
    if (!fitsInt32(std::int64_t{ac.getBalance()} + request.amt)) {
        std::cout << "\n\n\t\t\tAmount out of range";
        return false;
    }
    ac.credit(request.amt);
    encodeAccount(ac, updated);
    return true;
}

bool withdrawDialogue(const Account& /*shown*/, Request& request) {
    std::cout << "\n\n\t\t\tTO WITHDRAW AMOUNT";
    return askInteger("\n\n\t\t\tEnter The amount to be withdraw: ", request.amt);
}

// The overdraft rule and the range check take the balance as it is now.
bool applyWithdrawal(const Request& request, const RecordBytes& /*shown*/, RecordBytes& updated) {
    Account ac = decodeAccount(updated.data());
    const std::int64_t remaining = std::int64_t{ac.getBalance()} - request.amt;
    if (remaining < 0) {
        std::cout << "Insufficience balance";
        return false;
    }
    if (!fitsInt32(remaining)) {
        std::cout << "\n\n\t\t\tAmount out of range";
        return false;
    }
    ac.debit(request.amt);
    encodeAccount(ac, updated);
    return true;
}

bool editDialogue(const Account& shown, Request& request) {
    std::cout << "\n\n\t\t\tEnter The New Details of account" << std::endl;
    request.edited = shown;
    return request.edited.readChangedDetails();
}

// An edit replaces every field the operator saw, so it is made only over that very
// record: one changed meanwhile would lose the other copy's change.
bool applyEdit(const Request& request, const RecordBytes& shown, RecordBytes& updated) {
    if (updated != shown) {
        std::cout << "\n\n\t\t\tThe account was changed by another copy meanwhile; nothing saved.";
        return false;
    }
    encodeAccount(request.edited, updated);
    return true;
}

}  // namespace

bool Account::readChangedDetails() {
    std::cout << "\n\t\t\tAccount No. : " << accountNo;
    if (!askName("\n\t\t\tModify Account Holder Name : ", holderName, NAME_FIELD_SIZE)) {
        return false;
    }
    char type = 0;
    if (!askCharacter("\n\t\t\tModify Type of Account : ", type)) return false;
    accountType = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    return askInteger("\n\t\t\tModify Balance amount : ", balance);
}

void postTransaction(std::int32_t n, TransactionKind kind) {
    if (kind == Deposit) {
        updateFirstMatch(n, "deposit", depositDialogue, applyDeposit);
    } else {
        updateFirstMatch(n, "withdraw", withdrawDialogue, applyWithdrawal);
    }
}

void editAccount(std::int32_t n) { updateFirstMatch(n, "edit", editDialogue, applyEdit); }
