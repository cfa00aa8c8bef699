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
#include "operations/check/check_report.h"
#include "operations/journal_line.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

// Past this many, the records the journal never mentions are counted, not listed: an
// import cut short leaves up to all of its records so.
constexpr std::size_t UNMENTIONED_SHOWN = 20;

// One record as the journal tells of it, and the line that last did.
struct ToldRecord {
    Account state;
    std::uint64_t line = 0;
};

// One record of the register, and its place in it, from 1.
struct HeldRecord {
    Account state;
    std::uint64_t index = 0;
};

// The records of one number the journal tells of, in the register's order. Nearly every
// number has one: it is kept in place, and only the others beside it.
class ToldRecords {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const ToldRecord& operator[](std::size_t i) const { return i == 0 ? first_ : rest_[i - 1]; }
    ToldRecord& front() { return first_; }

    void pushBack(const ToldRecord& record) {
        if (count_++ == 0) {
            first_ = record;
        } else {
            rest_.push_back(record);
        }
    }

    void popFront() {
        if (count_ == 0) return;
        --count_;
        if (rest_.empty()) return;
        first_ = rest_.front();
        rest_.erase(rest_.begin());
    }

private:
    ToldRecord first_;
    std::vector<ToldRecord> rest_;
    std::size_t count_ = 0;
};

// What the journal says of the records of one number: an open or an import adds one
// after the others, a close removes one (a close writes a line for each record it
// removes), and every other change is to the first. A journal started after the register
// tells only of the newest records, so the register's last records with the number are
// the ones it is judged against, but for a record the journal first tells of by a change:
// changes are to the first record with the number, so that one is the register's first.
struct JournalState {
    ToldRecords told;
    bool firstIsRegistersFirst = false;  // told's first came from a change, not an open
    std::uint64_t closeLine = 0;         // the last close: with no record told, it left none
    std::uint64_t inStore = 0;           // the register's records with the number
    std::uint64_t seen = 0;              // of them, those the comparison has come to
};

using JournalStates = std::unordered_map<std::int32_t, JournalState>;

void apply(JournalStates& states, const JournalLine& line, std::uint64_t number) {
    JournalState& state = states[line.after.accountNo];
    const ToldRecord told{line.after, number};
    if (line.operation == "close") {
        state.told.popFront();
        state.firstIsRegistersFirst = false;
        state.closeLine = number;
    } else if (line.operation == "open" || line.operation == "import") {
        if (state.told.empty()) state.firstIsRegistersFirst = false;
        state.told.pushBack(told);
    } else if (state.told.empty()) {
        // A change with no record told of is to one whose open the journal does not hold:
        // the register's first with the number, as every change is.
        state.told.pushBack(told);
        state.firstIsRegistersFirst = true;
    } else {
        state.told.front() = told;
    }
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

// Reads the whole journal into `states`; reports its malformed lines, and each line whose
// time is before the one of the line before it. False when it is malformed or could not
// be read.
bool readJournal(int journalFd, const std::string& path, JournalStates& states,
                 std::uint64_t& lines, CheckReport& report) {
    bool wellFormed = true;
    JournalReader reader(journalFd);
    std::string_view text;
    JournalLine line;
    std::string why;
    std::string lastTime;
    std::uint64_t lastTimeLine = 0;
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
            if (!isJournalHeader(text)) {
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
        // A warning only: the lines are still the changes in the order they were made,
        // but a statement of a period may take them into the wrong days.
        if (line.time < lastTime) {
            report.add({.journal = path,
                        .line = number,
                        .message = aboutLine(path, number,
                                             "is older than line " + std::to_string(lastTimeLine) +
                                                 ": was the clock stepped back?")});
        }
        lastTime = line.time;
        lastTimeLine = number;
        apply(states, line, number);
    }
    if (!reader.status().ok()) {
        complainAboutFile(path, reader.status());
        return false;
    }
    return wellFormed;
}

// A finding that waits for the whole register to be read, in the order it is written.
struct HeldFinding {
    std::uint64_t order = 0;
    CheckFinding finding;
};

void addInOrder(std::vector<HeldFinding>& findings, CheckReport& report) {
    std::sort(findings.begin(), findings.end(),
              [](const HeldFinding& a, const HeldFinding& b) { return a.order < b.order; });
    for (const HeldFinding& held : findings) report.add(held.finding);
}

// The records the journal never mentions: it is behind the register, as an import or a
// change cut short between the register and the journal leaves it, or it was started
// after the register. The first UNMENTIONED_SHOWN are named; past them, they are counted.
struct Unmentioned {
    std::vector<HeldFinding> shown;
    std::uint64_t ofOtherAccounts = 0;  // records whose number the journal never names
    std::uint64_t beforeTold = 0;       // records before those the journal tells of

    void add(const HeldRecord& record, const std::string& path, bool numberNamed) {
        ++(numberNamed ? beforeTold : ofOtherAccounts);
        const auto later = [](const HeldFinding& a, const HeldFinding& b) {
            return a.order < b.order;
        };
        // The records before those the journal tells of are found out of the register's
        // order: the ones kept are the first in it.
        if (shown.size() == UNMENTIONED_SHOWN &&
            std::max_element(shown.begin(), shown.end(), later)->order < record.index) {
            return;
        }
        std::string message = "account " + std::to_string(record.state.accountNo) + ": " + path;
        if (numberNamed) {
            message += " never mentions record " + std::to_string(record.index) +
                       " of the register, which has ";
        } else {
            message += " never mentions it, the register has ";
        }
        message += describeState(record.state);
        shown.push_back({record.index,
                         {.account = record.state.accountNo, .journal = path, .message = message}});
        if (shown.size() > UNMENTIONED_SHOWN) {
            shown.erase(std::max_element(shown.begin(), shown.end(), later));
        }
    }

    std::uint64_t count() const { return ofOtherAccounts + beforeTold; }

    void report(const std::string& path, CheckReport& report) {
        if (count() <= UNMENTIONED_SHOWN) {
            addInOrder(shown, report);
            return;
        }
        if (ofOtherAccounts > 0) {
            report.add({.journal = path,
                        .records = ofOtherAccounts,
                        .message = std::to_string(ofOtherAccounts) +
                                   " records of the register have accounts that " + path +
                                   " never mentions"});
        }
        if (beforeTold > 0) {
            report.add({.journal = path,
                        .records = beforeTold,
                        .message = std::to_string(beforeTold) +
                                   " records of the register come before the records with "
                                   "their numbers that " +
                                   path + " tells of, and it never mentions them"});
        }
    }
};

// The order of the records the register lacks: by their number, then by their place
// among the records the journal tells of.
std::uint64_t missingOrder(std::int32_t number, std::size_t place) {
    const std::uint64_t ordered = static_cast<std::uint32_t>(number) ^ 0x80000000U;
    return (ordered << 32U) | place;
}

// The findings of the register's record `record` against what the journal tells of its
// number, whose records in the register were counted first: the last of them are those
// the journal tells of, and any before them are ones it never mentions.
void judge(JournalState& state, const HeldRecord& record, const std::string& path,
           std::vector<HeldFinding>& disagreeing, Unmentioned& unmentioned) {
    const std::uint64_t place = state.seen++;
    const std::string account = "account " + std::to_string(record.state.accountNo) + ": ";
    if (state.told.empty()) {
        // Closed: the first record left is what the check reports.
        if (place > 0) return;
        disagreeing.push_back(
            {record.index,
             {.account = record.state.accountNo,
              .journal = path,
              .line = state.closeLine,
              .message = account + path + " line " + std::to_string(state.closeLine) +
                         " closed it, but the register holds " + describeState(record.state)}});
        return;
    }
    // A first record told of by a change is the register's first; the others told of are
    // its last, and any between them are ones the journal never mentions.
    const std::uint64_t anchored = state.firstIsRegistersFirst ? 1 : 0;
    const std::uint64_t inStore = state.inStore - anchored;
    const std::uint64_t toldAfter = state.told.size() - anchored;
    const std::uint64_t untold = inStore - std::min(inStore, toldAfter);
    std::size_t which = 0;
    if (anchored == 0 || place > 0) {
        const std::uint64_t after = place - anchored;
        if (after < untold) {
            unmentioned.add(record, path, true);
            return;
        }
        which = anchored + (toldAfter - std::min(inStore, toldAfter)) + after - untold;
    }
    const ToldRecord& told = state.told[which];
    if (!sameState(told.state, record.state)) {
        disagreeing.push_back({record.index,
                               {.account = record.state.accountNo,
                                .journal = path,
                                .line = told.line,
                                .message = account + path + " line " + std::to_string(told.line) +
                                           " has " + describeState(told.state) +
                                           ", the register has " + describeState(record.state)}});
    }
}

// The records the journal tells of that the register lacks: the first of a number's,
// when the register holds fewer records with it.
void reportMissing(const JournalStates& states, const std::string& path,
                   std::vector<HeldFinding>& missing) {
    for (const auto& [number, state] : states) {
        const std::size_t held = std::min<std::uint64_t>(state.inStore, state.told.size());
        for (std::size_t i = 0; i + held < state.told.size(); ++i) {
            const ToldRecord& told = state.told[i];
            missing.push_back(
                {missingOrder(number, i),
                 {.account = number,
                  .journal = path,
                  .line = told.line,
                  .message = "account " + std::to_string(number) + ": " + path + " line " +
                             std::to_string(told.line) + " has " + describeState(told.state) +
                             ", the register has " +
                             (state.inStore == 0 ? "no such account" : "no such record")}});
        }
    }
}

// Compares the records of each number the journal tells of with the register's: a first
// reading counts the register's records of each number, a second compares them.
bool compareWithStore(int storeFd, const std::string& path, JournalStates& states,
                      CheckReport& report) {
    RecordScanner count(storeFd);
    const unsigned char* record = nullptr;
    while (count.next(record)) {
        const auto found = states.find(decodeAccountNo(record));
        if (found != states.end()) ++found->second.inStore;
    }
    Unmentioned unmentioned;
    std::vector<HeldFinding> disagreeing;
    RecordScanner scan(storeFd);
    std::uint64_t index = 0;
    while (count.status().ok() && scan.next(record)) {
        const HeldRecord held{decodeAccount(record), ++index};
        const auto found = states.find(held.state.accountNo);
        if (found == states.end()) {
            unmentioned.add(held, path, false);
        } else {
            judge(found->second, held, path, disagreeing, unmentioned);
        }
    }
    if (!count.status().ok() || !scan.status().ok()) {
        complainAboutStore(count.status().ok() ? scan.status() : count.status());
        return false;
    }
    std::vector<HeldFinding> missing;
    reportMissing(states, path, missing);
    addInOrder(disagreeing, report);
    unmentioned.report(path, report);
    addInOrder(missing, report);
    return disagreeing.empty() && missing.empty() && unmentioned.count() == 0;
}

}  // namespace

ExitStatus checkJournal(ReportForm form, JournalTally& tally) {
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
