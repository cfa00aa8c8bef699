// show and list: one line per record, in the form writeAccountLine makes, read as the
// reports read the register (a shared lock for each block, none while they write).
#include <string>

#include "account/record_format.h"
#include "account/store.h"
#include "operations/commands/command_output.h"
#include "operations/commands/commands.h"
#include "operations/reports/report_output.h"

ExitStatus showCommand(std::int32_t n) {
    const StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    if (!scan.nextNumbered(n, record)) {
        if (!scan.status().ok()) {
            complainAboutStore(scan.status());
        } else {
            complainAbout(accountWhat(n), "no such account");
        }
        return ExitStatus::Failed;
    }
    char line[ACCOUNT_LINE_ROOM];
    const char* end = writeAccountLine(line, decodeAccount(record));
    (void)writeReportBlock(std::string_view(line, static_cast<std::size_t>(end - line)));
    return finishReport(ExitStatus::Done);
}

ExitStatus listCommand() {
    const StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    std::string out;
    out.reserve(OUTPUT_BLOCK + ACCOUNT_LINE_ROOM);
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    char line[ACCOUNT_LINE_ROOM];
    while (scan.next(record)) {
        const char* end = writeAccountLine(line, decodeAccount(record));
        out.append(line, static_cast<std::size_t>(end - line));
        // Nobody reads the rest once the reader has gone.
        if (!writeFullBlock(out)) return finishReport(ExitStatus::Done);
    }
    if (!writeReportBlock(out)) return finishReport(ExitStatus::Done);
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return finishReport(ExitStatus::Failed);
    }
    return finishReport(ExitStatus::Done);
}
