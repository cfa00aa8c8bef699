#include <iostream>
#include <string>
#include <string_view>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "operations/csv_guard.h"
#include "operations/decimal_text.h"
#include "operations/register_reports.h"
#include "operations/report_output.h"

namespace {

// Rows are gathered into blocks of about this size before they are written out.
constexpr std::size_t OUTPUT_BLOCK = std::size_t{64} * 1024;

// A text field: a field that starts like a formula gets one more apostrophe in front,
// so that a spreadsheet shows the text instead of running it, and a reader gets the
// stored text back by taking one apostrophe off such a field (see csv_guard.h); then a
// field holding a comma, a quote or a line break is quoted, with its quotes doubled.
void putTextField(std::string& out, std::string_view text) {
    std::string field;
    if (startsLikeFormula(text)) field.push_back('\'');
    field.append(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void putNumberField(std::string& out, std::int32_t value) {
    char digits[DECIMAL_ROOM];
    out.append(digits, static_cast<std::size_t>(writeDecimal(digits, value) - digits));
}

void putRow(std::string& out, const Account& ac) {
    putNumberField(out, ac.accountNo);
    out.push_back(',');
    putTextField(out, std::string_view(ac.holderName, ac.holderNameLength()));
    out.push_back(',');
    // A type byte of zero is no type at all, not a NUL character in the cell.
    if (ac.accountType != '\0') putTextField(out, std::string_view(&ac.accountType, 1));
    out.push_back(',');
    putNumberField(out, ac.balance);
    out.append("\r\n");
}

}  // namespace

int exportRegisterCsv() {
    // A copy of the program that is changing the register keeps it locked; after a short
    // wait, that is reported as the reason it cannot be read.
    StoreFile inFile = openStore(StoreAccess::Read);
    if (!inFile.isOpen()) {
        complainAboutStore(inFile.openStatus());
        return STORE_FAILURE_STATUS;
    }
    std::string out = "number,name,type,balance\r\n";
    RecordScanner scan(inFile.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        putRow(out, decodeAccount(record));
        if (out.size() >= OUTPUT_BLOCK) {
            std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return finishReport(STORE_FAILURE_STATUS);
    }
    inFile.close();
    return finishReport(0);
}
