/*
 * Prints the whole register as a table, or the details of the records with one account number.
 * Both operations open the store for reading, walk it once with a RecordScanner and decode records
 * as they come, so rows appear in store order. If the store cannot be opened, they print the
 * reason and return.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "operations/operations.h"
#include "shell/console.h"

namespace {

// Returns the end of the digits; to_chars adds no NUL, so callers must work from that pointer.
char* putNumber(char* out, std::int32_t value) {
    // Eleven characters hold any 32-bit number with its sign.
    return std::to_chars(out, out + 11, value).ptr;
}

}  // namespace

void Account::printListRow() const {
    // Formatted by hand: the list may hold millions of rows, and stream manipulators per
    // row cost several times more than the bytes themselves.
    char row[11 + 10 + NAME_FIELD_SIZE + 10 + 1 + 11 + 1];
    char* out = putNumber(row, accountNo);
    out = std::fill_n(out, 10, ' ');
    const std::size_t nameLength = holderNameLength();
    out = std::copy_n(holderName, nameLength, out);
    out = std::fill_n(out, 10, ' ');
    *out++ = accountType;
    char digits[11];
    const std::size_t width = static_cast<std::size_t>(putNumber(digits, balance) - digits);
    // Pads on the left to six characters: 250 gets three spaces, while a longer balance is written
    // whole and widens the row.
    if (width < 6) out = std::fill_n(out, 6 - width, ' ');
    out = std::copy_n(digits, width, out);
    *out++ = '\n';
    // Goes straight to the stream's buffer, so widths and flags set on std::cout have no effect
    // here.
    std::cout.rdbuf()->sputn(row, out - row);
}

void listAccounts() {
    clearScreen();
    StoreFile inFile = openStore(StoreAccess::Read);
    if (!inFile.isOpen()) {
        std::cout << openFailureMessage(inFile.openStatus());
        return;
    }
    std::cout << "\n\n\t\tACCOUNT HOLDER LIST\n\n"
              << "====================================================\n"
              << "A/c no.      NAME           Type  Balance\n"
              << "====================================================\n";
    RecordScanner scan(inFile.fd());
    const unsigned char* record = nullptr;
    while (scan.next(record)) decodeAccount(record).printListRow();
    inFile.close();
}

void showBalance(std::int32_t n) {
    bool found = false;
    StoreFile inFile = openStore(StoreAccess::Read);
    if (!inFile.isOpen()) {
        std::cout << openFailureMessage(inFile.openStatus());
        return;
    }
    std::cout << "\n\t\t\tBALANCE DETAILS\n";
    RecordScanner scan(inFile.fd());
    const unsigned char* record = nullptr;
    // The scan does not stop at a match, since several records can share a number and each is
    // shown.
    while (scan.next(record)) {
        if (decodeAccountNo(record) != n) continue;
        decodeAccount(record).showDetails();
        found = true;
    }
    inFile.close();
    if (!found) std::cout << "\n\n\t\t\tAccount number does not exist";
}
