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
#include "operations/changes/change_steps.h"
#include "operations/journal_line.h"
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
bool findFirst(int fd, std::int32_t n, FoundRecord& found) {
    StoreStatus status;
    if (findFirstNumbered(fd, n, found, status)) return true;
    if (!status.ok()) {
        std::cout << "\n\n\t\t\tRecord not saved: " << status.reason();
    } else {
        std::cout << "\n\n\t\t\tRecord Not Found ";
    }
    return false;
}

// Whether the record at `offset` of the store open on `fd` still carries the number `n`,
// and if so its bytes.
bool stillNumbered(int fd, off_t offset, std::int32_t n, RecordBytes& bytes) {
    return readRecordAt(fd, offset, bytes) && decodeAccountNo(bytes.data()) == n;
}

// Finds the first record numbered `n`, shows it, lets `dialogue` ask for a change and
// makes it with `apply` over that record as it is then, and journals it as `kind`
// under the same lock. Later records with the same number are neither shown nor touched.
void updateFirstMatch(std::int32_t n, ChangeKind kind, Dialogue dialogue, Apply apply) {
    // Shared while the record is looked for, and let go before the operator is asked
    // anything, so every other copy goes on meanwhile. Opened for writing, so a store the
    // user may not change is refused before anything is asked; kept open, so the file
    // stays the same one for as long as no close replaces it.
    StoreFile store = openStoreOrSay(StoreAccess::Inspect);
    if (!store.isOpen()) return;
    FoundRecord shown;
    if (!findFirst(store.fd(), n, shown)) return;
    unlockStore(store.fd());
    decodeAccount(shown.bytes.data()).showDetails();
    Request request;
    if (!dialogue(decodeAccount(shown.bytes.data()), request)) return;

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
    FoundRecord current;
    current.offset = shown.offset;
    if (!(sameFile && stillNumbered(store.fd(), current.offset, n, current.bytes)) &&
        !findFirst(store.fd(), n, current)) {
        return;
    }
    // Only the fields are re-encoded: the gap bytes stay as they are on disk.
    RecordBytes updated = current.bytes;
    if (!apply(request, shown.bytes, updated)) return;
    // From the rewrite until its message is out, a signal that asks the program to end
    // waits, so the change is neither left out of the journal nor left untold.
    const DeferredSignals deferred;
    JournalAppender journal;
    const bool edit = kind == ChangeKind::Edit;
    const RecordRewrite rewrite{kind, edit ? std::nullopt : std::optional(request.amt)};
    StoreStatus journaled;
    const StoreStatus status = rewriteJournaled(store.fd(), current, updated, rewrite, journal,
                                                journaled);
    if (!status.ok()) {
        std::cout << "\n\n\t\t\tRecord not saved: " << status.reason();
        return;
    }
    store.close();
    std::cout << "\n\n\t\t\tRecord Updated";
    sayIfNotJournaled(journaled, journal.name());
    std::cout.flush();
}

// The menu's words for a refused deposit or withdrawal; false when it is refused.
bool sayIfRefused(BalanceRefusal refusal) {
    switch (refusal) {
    case BalanceRefusal::None:
        return true;
    case BalanceRefusal::OutOfRange:
        std::cout << "\n\n\t\t\tAmount out of range";
        break;
    case BalanceRefusal::Insufficient:
        std::cout << "Insufficience balance";
        break;
    }
    return false;
}

bool depositDialogue(const Account& /*shown*/, Request& request) {
    std::cout << "\n\n\t\t\tTO DEPOSITSS AMOUNT";
    return askInteger("\n\n\t\t\tEnter The amount to be deposited: ", request.amt);
}

// The range check takes the balance as it is now.
bool applyDeposit(const Request& request, const RecordBytes& /*shown*/, RecordBytes& updated) {
    return sayIfRefused(creditRecord(updated, request.amt));
}

bool withdrawDialogue(const Account& /*shown*/, Request& request) {
    std::cout << "\n\n\t\t\tTO WITHDRAW AMOUNT";
    return askInteger("\n\n\t\t\tEnter The amount to be withdraw: ", request.amt);
}

// The overdraft rule and the range check take the balance as it is now.
bool applyWithdrawal(const Request& request, const RecordBytes& /*shown*/, RecordBytes& updated) {
    return sayIfRefused(debitRecord(updated, request.amt));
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
        updateFirstMatch(n, ChangeKind::Deposit, depositDialogue, applyDeposit);
    } else {
        updateFirstMatch(n, ChangeKind::Withdraw, withdrawDialogue, applyWithdrawal);
    }
}

void editAccount(std::int32_t n) { updateFirstMatch(n, ChangeKind::Edit, editDialogue, applyEdit); }
