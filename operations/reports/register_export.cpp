#include <iostream>
#include <string>

#include "account/account.h"
#include "account/csv_text.h"
#include "account/record_format.h"
#include "account/store.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

void appendRow(std::string& out, const Account& ac) {
    appendAccountFields(out, ac);
    out.append("\r\n");
}

}  // namespace

ExitStatus exportRegisterCsv() {
    // A copy of the program that is changing the register keeps it locked; after a short
    // wait, that is reported as the reason it cannot be read.
    StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    std::string out = std::string(CSV_HEADER) + "\r\n";
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        appendRow(out, decodeAccount(record));
        if (!writeFullBlock(out)) return finishReport(ExitStatus::Done);
    }
    if (!writeReportBlock(out)) return finishReport(ExitStatus::Done);
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return finishReport(ExitStatus::Failed);
    }
    store.close();
    return finishReport(ExitStatus::Done);
}
