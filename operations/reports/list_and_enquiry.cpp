#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>

#include "account/account.h"
#include "account/decimal_text.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/console.h"
#include "console/control_characters.h"
#include "operations/operations.h"
#include "operations/reports/report_output.h"

char* Account::printListRow(char* out, bool forTerminal) const {
    // Formatted by hand: the list may hold millions of rows, and stream manipulators per
    // row cost several times more than the bytes themselves.
    out = writeDecimal(out, accountNo);
    out = std::fill_n(out, 10, ' ');
    if (forTerminal) {
        // A terminal would take a name's control characters for commands.
        out = copyShowable(out, std::string_view(holderName, holderNameLength()));
    } else {
        // The whole field goes across in one fixed-size copy, cheaper than a copy of the
        // name's own length; the row goes on right after the name.
        std::memcpy(out, holderName, NAME_FIELD_SIZE);
        out += holderNameLength();
    }
    out = std::fill_n(out, 10, ' ');
    *out++ = accountType;
    char digits[DECIMAL_ROOM];
    const std::size_t width = static_cast<std::size_t>(writeDecimal(digits, balance) - digits);
    if (width < 6) out = std::fill_n(out, 6 - width, ' ');
    out = std::copy_n(digits, width, out);
    *out++ = '\n';
    return out;
}

namespace {

// Hands the rows on to the stream; false, with the stream marked broken, when they
// could not all be written.
bool writeRows(const char* rows, const char* end) {
    const std::streamsize size = end - rows;
    if (std::cout.rdbuf()->sputn(rows, size) == size) return true;
    std::cout.setstate(std::ios::badbit);
    return false;
}

// A failed read is no answer: the rows read so far stand, and nothing more is claimed.
void sayUnreadable(const StoreStatus& why) {
    std::cout << "\n\n\t\t\tThe register could not be read: " << why.reason();
}

}  // namespace

void listAccounts() {
    clearScreen();
    StoreFile store = openStoreOrSay(StoreAccess::Read);
    if (!store.isOpen()) return;
    std::cout << "\n\n\t\tACCOUNT HOLDER LIST\n\n"
              << "====================================================\n"
              << "A/c no.      NAME           Type  Balance\n"
              << "====================================================\n";
    // Rows are gathered in a large block and handed to the stream a block at a time:
    // the same bytes in far fewer, larger writes.
    char rows[OUTPUT_BLOCK];
    char* out = rows;
    const bool forTerminal = outputIsTerminal();
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        if (static_cast<std::size_t>(rows + sizeof rows - out) < LIST_ROW_ROOM) {
            // Nobody reads the rest once the reader has gone: the list stops, and the
            // broken stream ends the session at the next prompt.
            if (!writeRows(rows, out)) return;
            out = rows;
        }
        out = decodeAccount(record).printListRow(out, forTerminal);
    }
    if (!writeRows(rows, out)) return;
    if (!scan.status().ok()) sayUnreadable(scan.status());
    store.close();
}

void showBalance(std::int32_t n) {
    bool found = false;
    StoreFile store = openStoreOrSay(StoreAccess::Read);
    if (!store.isOpen()) return;
    std::cout << "\n\t\t\tBALANCE DETAILS\n";
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.nextNumbered(n, record)) {
        decodeAccount(record).showDetails();
        found = true;
    }
    store.close();
    if (!scan.status().ok()) {
        sayUnreadable(scan.status());
    } else if (!found) {
        std::cout << "\n\n\t\t\tAccount number does not exist";
    }
}
