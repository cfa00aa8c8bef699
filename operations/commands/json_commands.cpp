#include <string>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/json_text.h"
#include "operations/commands/command_output.h"
#include "operations/commands/commands.h"
#include "operations/reports/report_output.h"

namespace {

// {"number":7,"name":"Alice","type":"S","balance":1100}: the name up to its terminator,
// and no type (null) for a type byte of zero, as the export leaves its field empty.
void appendAccountObject(std::string& out, const Account& ac) {
    JsonObject object(out);
    object.number("number", ac.accountNo);
    object.text("name", std::string_view(ac.holderName, ac.holderNameLength()));
    if (ac.accountType == '\0') {
        object.null("type");
    } else {
        object.text("type", std::string_view(&ac.accountType, 1));
    }
    object.number("balance", ac.balance);
    object.endLine();
}

}  // namespace

ExitStatus showCommandJson(std::int32_t n) {
    // Read as the enquiry reads: each block under the shared lock, let go after it.
    StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    const bool found = scan.nextNumbered(n, record);
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return ExitStatus::Failed;
    }
    if (!found) {
        complainAbout(accountWhat(n), "no such account");
        return ExitStatus::Failed;
    }
    std::string out;
    appendAccountObject(out, decodeAccount(record));
    store.close();
    (void)writeReportBlock(out);
    return finishReport(ExitStatus::Done);
}

ExitStatus listCommandJson() {
    StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    std::string out;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        appendAccountObject(out, decodeAccount(record));
        // Once nobody reads the list, the rest of the register is not read either.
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
