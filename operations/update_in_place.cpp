#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "operations/operations.h"
#include "operations/report_output.h"
#include "shell/console.h"
#include "shell/number_parse.h"

namespace {

// What a dialogue decided about the record it was shown.
enum class Change {
    WriteBack,       // the record was changed and goes back to the store
    LeaveUnchanged,  // refused, or input ended: nothing is written
};

// Finds the first record numbered `n`, shows it, lets `dialogue` change it and writes
// it back over itself. Later records with the same number are neither shown nor touched.
template <typename Dialogue>
void updateFirstMatch(std::int32_t n, Dialogue dialogue) {
    // Locked exclusively from the search to the rewrite, dialogue included, so the
    // record the operator is shown is the one that changes.
    StoreFile File = openStore(StoreAccess::Update);
    if (!File.isOpen()) {
        sayStoreNotOpened(File.openStatus());
        return;
    }
    RecordScanner scan(File.fd());
    const unsigned char* record = nullptr;
    if (!scan.nextNumbered(n, record)) {
        if (!scan.status().ok()) {
            std::cout << "\n\n\t\t\tRecord not saved: " << scan.status().reason();
        } else {
            std::cout << "\n\n\t\t\tRecord Not Found ";
        }
        return;
    }
    RecordBytes original;
    std::copy_n(record, RECORD_SIZE, original.begin());
    Account ac = decodeAccount(record);
    ac.showDetails();
    if (dialogue(ac) != Change::WriteBack) return;
    // Only the fields are re-encoded: the gap bytes stay as they were on disk.
    RecordBytes updated = original;
    encodeAccount(ac, updated);
    const StoreStatus status = rewriteRecord(File.fd(), scan.recordOffset(), updated, original);
    if (!status.ok()) {
        std::cout << "\n\n\t\t\tRecord not saved: " << status.reason();
        return;
    }
    File.close();
    std::cout << "\n\n\t\t\tRecord Updated";
}

Change depositDialogue(Account& ac) {
    std::cout << "\n\n\t\t\tTO DEPOSITSS AMOUNT";
    std::int32_t amt = 0;
    if (!askInteger("\n\n\t\t\tEnter The amount to be deposited: ", amt)) {
        return Change::LeaveUnchanged;
    }
    if (!fitsInt32(std::int64_t{ac.getBalance()} + amt)) {
        std::cout << "\n\n\t\t\tAmount out of range";
        return Change::LeaveUnchanged;
    }
    ac.credit(amt);
    return Change::WriteBack;
}

Change withdrawDialogue(Account& ac) {
    std::cout << "\n\n\t\t\tTO WITHDRAW AMOUNT";
    std::int32_t amt = 0;
    if (!askInteger("\n\n\t\t\tEnter The amount to be withdraw: ", amt)) {
        return Change::LeaveUnchanged;
    }
    const std::int64_t remaining = std::int64_t{ac.getBalance()} - amt;
    if (remaining < 0) {
        std::cout << "Insufficience balance";
        return Change::LeaveUnchanged;
    }
    if (!fitsInt32(remaining)) {
        std::cout << "\n\n\t\t\tAmount out of range";
        return Change::LeaveUnchanged;
    }
    ac.debit(amt);
    return Change::WriteBack;
}

Change editDialogue(Account& ac) {
    std::cout << "\n\n\t\t\tEnter The New Details of account" << std::endl;
    return ac.readChangedDetails() ? Change::WriteBack : Change::LeaveUnchanged;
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
    updateFirstMatch(n, kind == Deposit ? depositDialogue : withdrawDialogue);
}

void editAccount(std::int32_t n) { updateFirstMatch(n, editDialogue); }
