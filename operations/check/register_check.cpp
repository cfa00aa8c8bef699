#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/control_characters.h"
#include "operations/check/check_report.h"
#include "operations/check/register_check.h"
#include "operations/reports/report_output.h"

namespace {

std::string describeType(char type) {
    const auto byte = static_cast<unsigned char>(type);
    if (byte > ' ' && byte < 0x7F) return std::string("type '") + type + "'";
    const char* const hex = "0123456789ABCDEF";
    return std::string("type byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

void reportRecord(CheckReport& report, std::uint64_t index, off_t offset, const Account& ac) {
    const auto say = [&](const std::string& what) {
        report.add({.record = index,
                    .offset = offset,
                    .account = ac.accountNo,
                    .message = "record " + std::to_string(index) + " at byte " +
                               std::to_string(offset) + " (account " +
                               std::to_string(ac.accountNo) + "): " + what});
    };
    if (ac.holderNameLength() == NAME_FIELD_SIZE) say("the name has no terminator");
    // Written by another program or before names were checked; a terminal shows '?'.
    if (holdsControlCharacter(std::string_view(ac.holderName, ac.holderNameLength()))) {
        say("the name holds a control character");
    }
    if (ac.accountType != 'C' && ac.accountType != 'S') {
        say("the " + describeType(ac.accountType) + " is neither C nor S");
    }
}

// Each account number held by more than one record, in ascending order.
void reportDuplicates(CheckReport& report, std::vector<std::int32_t>& numbers) {
    std::sort(numbers.begin(), numbers.end());
    for (auto run = numbers.begin(); run != numbers.end();) {
        const auto runEnd = std::upper_bound(run, numbers.end(), *run);
        const auto count = runEnd - run;
        if (count > 1) {
            report.add({.account = *run,
                        .records = static_cast<std::uint64_t>(count),
                        .message = "account number " + std::to_string(*run) + " is on " +
                                   std::to_string(count) + " records"});
        }
        run = runEnd;
    }
}

// What lies around the register's file: other names for it, which a close or an import
// leaves behind on the old register, and the scratch files of copies that were stopped.
void reportSurroundings(CheckReport& report, int storeFd) {
    struct stat st {};
    if (::fstat(storeFd, &st) == 0 && st.st_nlink > 1) {
        report.add({.names = st.st_nlink,
                    .message = "the register's file has " + std::to_string(st.st_nlink) +
                               " names (hard links): a close or an import leaves the others "
                               "holding the old register"});
    }
    StoreLocation where;
    if (!locateLockedStore(storeFd, where).ok()) return;
    for (const LeftoverScratchFile& left : findLeftoverScratchFiles(where.directory)) {
        report.add({.bytes = static_cast<std::uint64_t>(left.size),
                    .file = left.path,
                    .message = "leftover scratch file " + left.path + ", " +
                               std::to_string(left.size) + (left.size == 1 ? " byte" : " bytes") +
                               ": the next close or import removes it"});
    }
}

std::string describeTransfer(const TransferRecovery& transfer) {
    return "an interrupted transfer from " + std::to_string(transfer.from) + " to " +
           std::to_string(transfer.to) + " of " + std::to_string(transfer.amount);
}

// What the opening of the register did with the intents of transfers a crash interrupted.
void reportSettledTransfers(CheckReport& report) {
    for (const TransferRecovery& transfer : settledTransfers()) {
        switch (transfer.outcome) {
        case TransferRecovery::Outcome::Removed:
            report.add({.file = transfer.path,
                        .message = "the intent of an interrupted transfer at the end of " +
                                   transfer.path +
                                   " was cut short before any record changed: removed"});
            break;
        case TransferRecovery::Outcome::Undone:
            report.add({.message = describeTransfer(transfer) + " was undone"});
            break;
        case TransferRecovery::Outcome::Completed:
            report.add(
                {.message = describeTransfer(transfer) + " was completed" +
                            (transfer.journal.ok() ? std::string()
                                                   : std::string(", but its lines are not in the "
                                                                 "journal: ") +
                                                         transfer.journal.reason())});
            break;
        case TransferRecovery::Outcome::Unmatched:
            break;
        }
    }
}

// The register cannot be read while an interrupted transfer's file does not match it:
// that is the one finding, and the check goes no further.
ExitStatus reportUnmatchedTransfer(ReportForm form) {
    const TransferRecovery& left = unmatchedTransfer();
    CheckReport report{form};
    report.add({.file = left.path,
                .message = (left.known ? describeTransfer(left) + ", in " + left.path +
                                             ", does not match the register"
                                       : left.path + " ends with the damaged intent of an "
                                                     "interrupted transfer") +
                           " (" + left.why + "): left as it is, and the register with it"});
    (void)writeReportBlock(report.out);
    return finishReport(ExitStatus::Failed);
}

}  // namespace

ExitStatus checkRegister(ReportForm form) {
    // A copy of the program that is changing the register keeps it locked; after a short
    // wait, that is reported as the reason it cannot be read.
    StoreFile store = openStore(StoreAccess::Read);
    const int error = store.openStatus().error;
    if (error == TRANSFER_UNMATCHED || error == TRANSFER_OTHER_JOURNAL) {
        return reportUnmatchedTransfer(form);
    }
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    std::vector<std::int32_t> numbers;
    std::int64_t total = 0;
    CheckReport report{form};
    std::string& out = report.out;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        const Account ac = decodeAccount(record);
        numbers.push_back(ac.accountNo);
        total += ac.balance;
        reportRecord(report, numbers.size(), scan.recordOffset(), ac);
        // A register of odd records has a long report; once nobody reads it, the rest
        // of the register is not read either.
        if (!writeFullBlock(out)) return finishReport(ExitStatus::Failed);
    }
    if (!scan.status().ok()) {
        if (writeReportBlock(out)) complainAboutStore(scan.status());
        return finishReport(ExitStatus::Failed);
    }

    reportDuplicates(report, numbers);
    const std::size_t torn = scan.tornTailSize();
    if (torn > 0) {
        report.add({.offset = static_cast<std::int64_t>(numbers.size() * RECORD_SIZE),
                    .bytes = torn,
                    .message = "the last record is torn: " + std::to_string(torn) +
                               " bytes after the last whole record"});
    }
    reportSurroundings(report, store.fd());
    reportSettledTransfers(report);
    if (!report.json()) {
        out.append(std::to_string(numbers.size()) + (numbers.size() == 1 ? " record" : " records") +
                   ", total balance " + std::to_string(total) + "\n");
    }
    if (!writeReportBlock(out)) return finishReport(ExitStatus::Failed);
    JournalTally tally;
    const ExitStatus journalStatus = checkJournal(form, tally);
    // A torn last record is the one thing the register's half fails on: it is what a
    // cut-short write leaves. Everything else reported is something every reader copes with.
    const ExitStatus status = torn > 0 ? ExitStatus::Failed : journalStatus;
    // The summary comes last, and only once the whole check has gone through.
    if (report.json() && tally.finished) {
        out.clear();
        putCheckSummary(out, numbers.size(), total, tally, status == ExitStatus::Done);
        if (!writeReportBlock(out)) return finishReport(ExitStatus::Failed);
    }
    return finishReport(status);
}
