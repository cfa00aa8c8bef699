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
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

std::string describeType(char type) {
    const auto byte = static_cast<unsigned char>(type);
    if (byte > ' ' && byte < 0x7F) return std::string("type '") + type + "'";
    const char* const hex = "0123456789ABCDEF";
    return std::string("type byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

void reportRecord(std::string& out, std::uint64_t index, off_t offset, const Account& ac) {
    const auto say = [&](const std::string& what) {
        out.append("record " + std::to_string(index) + " at byte " + std::to_string(offset) +
                   " (account " + std::to_string(ac.accountNo) + "): " + what + "\n");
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
void reportDuplicates(std::string& out, std::vector<std::int32_t>& numbers) {
    std::sort(numbers.begin(), numbers.end());
    for (auto run = numbers.begin(); run != numbers.end();) {
        const auto runEnd = std::upper_bound(run, numbers.end(), *run);
        const auto count = runEnd - run;
        if (count > 1) {
            out.append("account number " + std::to_string(*run) + " is on " +
                       std::to_string(count) + " records\n");
        }
        run = runEnd;
    }
}

// What lies around the register's file: other names for it, which a close or an import
// leaves behind on the old register, and the scratch files of copies that were stopped.
void reportSurroundings(std::string& out, int storeFd) {
    struct stat st {};
    if (::fstat(storeFd, &st) == 0 && st.st_nlink > 1) {
        out.append("the register's file has " + std::to_string(st.st_nlink) +
                   " names (hard links): a close or an import leaves the others holding the "
                   "old register\n");
    }
    StoreLocation where;
    if (!locateLockedStore(storeFd, where).ok()) return;
    for (const LeftoverScratchFile& left : findLeftoverScratchFiles(where.directory)) {
        out.append("leftover scratch file " + left.path + ", " + std::to_string(left.size) +
                   (left.size == 1 ? " byte" : " bytes") +
                   ": the next close or import removes it\n");
    }
}

std::string describeTransfer(const TransferRecovery& transfer) {
    return "an interrupted transfer from " + std::to_string(transfer.from) + " to " +
           std::to_string(transfer.to) + " of " + std::to_string(transfer.amount);
}

// What the opening of the register did with the intents of transfers a crash interrupted.
void reportSettledTransfers(std::string& out) {
    for (const TransferRecovery& transfer : settledTransfers()) {
        switch (transfer.outcome) {
        case TransferRecovery::Outcome::Removed:
            out.append("the file of an interrupted transfer, " + transfer.path +
                       ", was cut short before any record changed: removed\n");
            break;
        case TransferRecovery::Outcome::Undone:
            out.append(describeTransfer(transfer) + " was undone\n");
            break;
        case TransferRecovery::Outcome::Completed:
            out.append(describeTransfer(transfer) + " was completed" +
                       (transfer.journal.ok() ? std::string()
                                              : std::string(", but its lines are not in the "
                                                            "journal: ") +
                                                    transfer.journal.reason()) +
                       "\n");
            break;
        case TransferRecovery::Outcome::Unmatched:
            break;
        }
    }
}

// The register cannot be read while an interrupted transfer's file does not match it.
ExitStatus reportUnmatchedTransfer() {
    const TransferRecovery& left = unmatchedTransfer();
    std::string out = left.known ? describeTransfer(left) + ", in " + left.path +
                                       ", matches neither the old nor the new records of the "
                                       "register: left as it is, and the register with it\n"
                                 : left.path +
                                       " is no transfer's file the program wrote: left as it "
                                       "is, and the register with it\n";
    (void)writeReportBlock(out);
    return finishReport(ExitStatus::Failed);
}

}  // namespace

ExitStatus checkRegister() {
    // A copy of the program that is changing the register keeps it locked; after a short
    // wait, that is reported as the reason it cannot be read.
    StoreFile store = openStore(StoreAccess::Read);
    if (store.openStatus().error == TRANSFER_UNMATCHED) return reportUnmatchedTransfer();
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    std::vector<std::int32_t> numbers;
    std::int64_t total = 0;
    std::string out;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        const Account ac = decodeAccount(record);
        numbers.push_back(ac.accountNo);
        total += ac.balance;
        reportRecord(out, numbers.size(), scan.recordOffset(), ac);
        // A register of odd records has a long report; once nobody reads it, the rest
        // of the register is not read either.
        if (!writeFullBlock(out)) return finishReport(ExitStatus::Failed);
    }
    if (!scan.status().ok()) {
        if (writeReportBlock(out)) complainAboutStore(scan.status());
        return finishReport(ExitStatus::Failed);
    }

    reportDuplicates(out, numbers);
    const std::size_t torn = scan.tornTailSize();
    if (torn > 0) {
        out.append("the last record is torn: " + std::to_string(torn) +
                   " bytes after the last whole record\n");
    }
    reportSurroundings(out, store.fd());
    reportSettledTransfers(out);
    out.append(std::to_string(numbers.size()) + (numbers.size() == 1 ? " record" : " records") +
               ", total balance " + std::to_string(total) + "\n");
    if (!writeReportBlock(out)) return finishReport(ExitStatus::Failed);
    const ExitStatus journalStatus = checkJournal();
    // A torn last record is the one thing the register's half fails on: it is what a
    // cut-short write leaves. Everything else reported is something every reader copes with.
    return finishReport(torn > 0 ? ExitStatus::Failed : journalStatus);
}
