#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account/journal.h"
#include "account/record_format.h"
#include "account/store.h"
#include "operations/journal/journal_line.h"
#include "operations/reports/check_report.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

// Past this many, the records whose accounts the journal never mentions are counted, not
// listed: an import cut short leaves up to all of its records so.
constexpr std::size_t UNMENTIONED_SHOWN = 20;

// What the journal says of an account's first record, the one every change but an open
// of a second record with its number goes to.
struct JournalState {
    Account first;
    bool closed = false;  // its last line is a close: the register holds no such record
    std::uint64_t line = 0;
    bool seenInStore = false;
};

using JournalStates = std::unordered_map<std::int32_t, JournalState>;

void apply(JournalStates& states, const JournalLine& line, std::uint64_t number) {
    const auto [found, isNew] = states.try_emplace(line.after.accountNo);
    JournalState& state = found->second;
    // An open or an import of a number the register already holds appends a second
    // record; the first one stays what it was.
    const bool adds = line.operation == "open" || line.operation == "import";
    if (adds && !isNew && !state.closed) return;
    state.first = line.after;
    state.closed = line.operation == "close";
    state.line = number;
}

bool sameState(const Account& a, const Account& b) {
    return a.holderNameLength() == b.holderNameLength() &&
           std::memcmp(a.holderName, b.holderName, a.holderNameLength()) == 0 &&
           a.accountType == b.accountType && a.balance == b.balance;
}

// "account.log line N WHAT": the words of a finding about one line of the journal.
std::string aboutLine(const std::string& path, std::uint64_t number, std::string_view what) {
    std::string text = path;
    text.append(" line ");
    text.append(std::to_string(number));
    text.push_back(' ');
    text.append(what);
    return text;
}

// Reads the whole journal into `states`; reports its malformed lines. False when it is
// malformed or could not be read.
bool readJournal(int journalFd, const std::string& path, JournalStates& states,
                 std::uint64_t& lines, CheckReport& report) {
    bool wellFormed = true;
    JournalReader reader(journalFd);
    std::string_view text;
    JournalLine line;
    std::string why;
    for (JournalReader::Step step; (step = reader.next(text)) != JournalReader::Step::End;) {
        const std::uint64_t number = reader.lineNumber();
        if (step == JournalReader::Step::Torn) {
            report.add({.journal = path,
                        .line = number,
                        .bytes = reader.lineLength(),
                        .message = aboutLine(path, number, "is torn: ") +
                                   std::to_string(reader.lineLength()) +
                                   " bytes after the last whole line"});
            wellFormed = false;
            break;
        }
        if (step == JournalReader::Step::Long) {
            ++lines;
            report.add({.journal = path,
                        .line = number,
                        .message = aboutLine(path, number, "is malformed: ") + LONG_LINE});
            wellFormed = false;
            continue;
        }
        if (number == 1) {
            if (text != JOURNAL_HEADER) {
                report.add({.journal = path,
                            .line = number,
                            .message = aboutLine(path, number, "is not the journal's header")});
                wellFormed = false;
            }
            continue;
        }
        ++lines;
        if (!parseJournalLine(text, line, why)) {
            report.add({.journal = path,
                        .line = number,
                        .message = aboutLine(path, number, "is malformed: ") + why});
            wellFormed = false;
            continue;
        }
        apply(states, line, number);
    }
    if (!reader.status().ok()) {
        complainAboutFile(path, reader.status());
        return false;
    }
    return wellFormed;
}

// The records whose accounts a journal with lines never mentions: it is behind the
// register, as an import or a change cut short between the register and the journal
// leaves it. A journal of no line is a register's from before the journal.
void reportUnmentioned(const std::vector<Account>& shown, std::uint64_t count,
                       const std::string& path, CheckReport& report) {
    if (count > UNMENTIONED_SHOWN) {
        report.add({.journal = path,
                    .records = count,
                    .message = std::to_string(count) +
                               " records of the register have accounts that " + path +
                               " never mentions"});
        return;
    }
    for (const Account& ac : shown) {
        report.add({.account = ac.accountNo,
                    .journal = path,
                    .message = "account " + std::to_string(ac.accountNo) + ": " + path +
                               " never mentions it, the register has " + describeState(ac)});
    }
}

// Compares the first record of each number the journal knows with what it says.
bool compareWithStore(int storeFd, const std::string& path, JournalStates& states,
                      CheckReport& report) {
    bool agrees = true;
    std::vector<Account> unmentioned;
    std::uint64_t unmentionedCount = 0;
    RecordScanner scan(storeFd);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        const auto found = states.find(decodeAccountNo(record));
        if (found == states.end()) {
            if (states.empty()) continue;
            if (++unmentionedCount <= UNMENTIONED_SHOWN) {
                unmentioned.push_back(decodeAccount(record));
            }
            continue;
        }
        if (found->second.seenInStore) continue;
        JournalState& state = found->second;
        state.seenInStore = true;
        const Account ac = decodeAccount(record);
        if (state.closed) {
            report.add({.account = ac.accountNo,
                        .journal = path,
                        .line = state.line,
                        .message = "account " + std::to_string(ac.accountNo) + ": " + path +
                                   " line " + std::to_string(state.line) +
                                   " closed it, but the register holds " + describeState(ac)});
            agrees = false;
        } else if (!sameState(state.first, ac)) {
            report.add({.account = ac.accountNo,
                        .journal = path,
                        .line = state.line,
                        .message = "account " + std::to_string(ac.accountNo) + ": " + path +
                                   " line " + std::to_string(state.line) + " has " +
                                   describeState(state.first) + ", the register has " +
                                   describeState(ac)});
            agrees = false;
        }
    }
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return false;
    }
    reportUnmentioned(unmentioned, unmentionedCount, path, report);
    if (unmentionedCount > 0) agrees = false;
    std::vector<std::int32_t> missing;
    for (const auto& [number, state] : states) {
        if (!state.seenInStore && !state.closed) missing.push_back(number);
    }
    std::sort(missing.begin(), missing.end());
    for (const std::int32_t number : missing) {
        const JournalState& state = states.at(number);
        report.add({.account = number,
                    .journal = path,
                    .line = state.line,
                    .message = "account " + std::to_string(number) + ": " + path + " line " +
                               std::to_string(state.line) + " has " + describeState(state.first) +
                               ", the register has no such account"});
        agrees = false;
    }
    return agrees;
}

}  // namespace

ExitStatus checkJournal(CheckForm form, JournalTally& tally) {
    // The journal and the store are compared as one picture: the store opened afresh (a
    // close may have replaced it since the register was checked) and held with the shared
    // lock throughout, the report kept until the lock is let go.
    StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    StoreLocation where;
    const StoreStatus status = locateLockedStore(store.fd(), where);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    const int storeFd = store.fd();
    const std::string path = journalPath(where);
    StoreFile journal = openJournal(where);
    if (journal.isOpen() && sameFile(journal.fd(), storeFd)) {
        journal = StoreFile::failed(StoreStatus{JOURNAL_IS_STORE});
    }
    if (!journal.isOpen()) {
        // A register from before the journal, or one never changed since: nothing to judge.
        if (journal.openStatus().error == ENOENT) {
            tally.finished = true;
            return ExitStatus::Done;
        }
        complainAboutFile(path, journal.openStatus());
        return ExitStatus::Failed;
    }
    JournalStates states;
    std::uint64_t lines = 0;
    CheckReport report{form};
    const bool wellFormed = readJournal(journal.fd(), path, states, lines, report);
    const bool agrees = compareWithStore(storeFd, path, states, report);
    store.close();
    tally = {.finished = true, .journal = path, .lines = lines, .accounts = states.size()};
    if (!report.json()) {
        report.out.append(path + ": " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                          " on " + std::to_string(states.size()) +
                          (states.size() == 1 ? " account" : " accounts") +
                          (wellFormed && agrees ? ", in agreement with the register" : "") + "\n");
    }
    if (!writeReportBlock(report.out)) return ExitStatus::Failed;
    return wellFormed && agrees ? ExitStatus::Done : ExitStatus::Failed;
}
