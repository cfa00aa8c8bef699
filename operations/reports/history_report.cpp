#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/journal.h"
#include "account/store.h"
#include "console/program_identity.h"
#include "operations/journal/journal_line.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

// The statement's columns. The name's and the numbers' widths fit the longest a record
// holds, 49 bytes and 11 characters, so the columns stay aligned.
constexpr std::size_t TIME_WIDTH = 19;
constexpr std::size_t USER_WIDTH = 12;
constexpr std::size_t OPERATION_WIDTH = 9;
constexpr std::size_t NUMBER_WIDTH = 11;
constexpr std::size_t NAME_WIDTH = NAME_FIELD_SIZE - 1;
constexpr const char* GAP = "  ";

void putLeft(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(GAP);
}

void putRight(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(text);
}

// The line's UTC time as the local time, in the time zone the environment gives; nullopt
// when that does not fit the time column (past the year 9999).
std::optional<std::string> localTime(const std::string& utcTime) {
    std::tm utc{};
    utc.tm_year = std::stoi(utcTime.substr(0, 4)) - 1900;
    utc.tm_mon = std::stoi(utcTime.substr(5, 2)) - 1;
    utc.tm_mday = std::stoi(utcTime.substr(8, 2));
    utc.tm_hour = std::stoi(utcTime.substr(11, 2));
    utc.tm_min = std::stoi(utcTime.substr(14, 2));
    utc.tm_sec = std::stoi(utcTime.substr(17, 2));
    const std::time_t when = ::timegm(&utc);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[TIME_WIDTH + 1];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) != TIME_WIDTH) {
        return std::nullopt;
    }
    return std::string(text, TIME_WIDTH);
}

// Reads a line for the statement, its time made local into `time`. False with the reason
// in `why` when it is malformed.
bool parseRow(JournalReader::Step step, std::string_view text, JournalLine& line, std::string& time,
              std::string& why) {
    if (step == JournalReader::Step::Long) {
        why = LONG_LINE;
        return false;
    }
    if (!parseJournalLine(text, line, why)) return false;
    std::optional<std::string> local = localTime(line.time);
    if (!local) {
        why = "the local time is past the year 9999";
        return false;
    }
    time = std::move(*local);
    return true;
}

// What an edit changed, field by field.
std::string editedFields(const Account& before, const Account& after) {
    std::string changes;
    const auto add = [&changes](const std::string& field, const std::string& from,
                                const std::string& to) {
        if (from == to) return;
        if (!changes.empty()) changes.append("; ");
        changes.append(field + " " + from + " -> " + to);
    };
    const auto quoted = [](const Account& ac) {
        std::string text = "'";
        text.append(printableName(ac));
        text.push_back('\'');
        return text;
    };
    add("name", quoted(before), quoted(after));
    add("type", printableType(before), printableType(after));
    add("balance", std::to_string(before.balance), std::to_string(after.balance));
    return changes.empty() ? "nothing changed" : changes;
}

void putHeading(std::string& out) {
    putLeft(out, "Time", TIME_WIDTH);
    putLeft(out, "User", USER_WIDTH);
    putLeft(out, "Operation", OPERATION_WIDTH);
    putRight(out, "A/c no.", NUMBER_WIDTH);
    out.append(GAP);
    putLeft(out, "Name", NAME_WIDTH);
    putRight(out, "Amount", NUMBER_WIDTH);
    out.append(GAP);
    putRight(out, "Balance", NUMBER_WIDTH);
    out.append(GAP);
    out.append("Change\n");
}

void putHistoryRow(std::string& out, const JournalLine& line, const std::string& time) {
    putLeft(out, time, TIME_WIDTH);
    putLeft(out, printable(line.user), USER_WIDTH);
    putLeft(out, line.operation, OPERATION_WIDTH);
    putRight(out, std::to_string(line.after.accountNo), NUMBER_WIDTH);
    out.append(GAP);
    putLeft(out, printableName(line.after), NAME_WIDTH);
    putRight(out, line.amount ? std::to_string(*line.amount) : "", NUMBER_WIDTH);
    out.append(GAP);
    putRight(out, std::to_string(line.after.balance), NUMBER_WIDTH);
    if (line.before) {
        out.append(GAP);
        out.append(editedFields(*line.before, line.after));
    }
    out.push_back('\n');
}

void complainAboutLine(const std::string& journal, std::uint64_t number, const std::string& why) {
    std::cerr << PROGRAM_NAME << ": " << journal << ": line " << number << ": " << why << '\n';
}

// Opens the journal of the store held open on `store` (or of a plain "account.dat",
// when there is no store), and sets `path` to its name. Complains when it cannot.
StoreFile openJournalOf(const StoreFile& store, std::string& path) {
    StoreLocation where;
    if (!store.isOpen() && store.openStatus().error != ENOENT) {
        complainAboutStore(store.openStatus());
        return StoreFile::failed(store.openStatus());
    }
    if (store.isOpen()) {
        const StoreStatus status = locateLockedStore(store.fd(), where);
        if (!status.ok()) {
            complainAboutStore(status);
            return StoreFile::failed(status);
        }
    }
    path = journalPath(where);
    StoreFile journal = openJournal(where);
    if (journal.isOpen() && store.isOpen() && isTheStore(journal.fd(), store.fd())) {
        journal = StoreFile::failed(StoreStatus{JOURNAL_IS_STORE});
    }
    if (!journal.isOpen()) complainAboutFile(path, journal.openStatus());
    return journal;
}

}  // namespace

ExitStatus showHistory(std::optional<std::int32_t> account) {
    // The store's shared lock keeps every change, and so every journal append, out while
    // the journal is read. With no store there is no journal being written either.
    const StoreFile store = openStore(StoreAccess::Read);
    std::string path;
    const StoreFile journal = openJournalOf(store, path);
    if (!journal.isOpen()) return ExitStatus::Failed;

    std::string out;
    putHeading(out);
    ExitStatus status = ExitStatus::Done;
    // Each block of the journal is read under the store's shared lock, let go before the
    // rows are written, so a slow reader of the statement keeps no change out.
    JournalReader reader(journal.fd(), store.isOpen() ? store.fd() : -1);
    std::string_view text;
    JournalLine line;
    std::string time;
    std::string why;
    for (JournalReader::Step step; (step = reader.next(text)) != JournalReader::Step::End;) {
        if (step == JournalReader::Step::Torn) {
            complainAboutLine(path, reader.lineNumber(), "torn: the end of a cut-short write");
            break;
        }
        if (reader.lineNumber() == 1 && text == JOURNAL_HEADER) continue;
        // Most lines of a journal with many accounts are another account's: they are
        // told by their number alone.
        if (account) {
            const std::optional<std::int32_t> number = quickAccountNumber(text);
            if (number && *number != *account) continue;
        }
        if (!parseRow(step, text, line, time, why)) {
            complainAboutLine(path, reader.lineNumber(), why);
            status = ExitStatus::Failed;
            continue;
        }
        if (account && line.after.accountNo != *account) continue;
        putHistoryRow(out, line, time);
        // Once nobody reads the statement, the rest of the journal is not read either.
        if (!writeFullBlock(out)) return finishReport(status);
    }
    if (!writeReportBlock(out)) return finishReport(status);
    if (!reader.status().ok()) {
        complainAboutFile(path, reader.status());
        return finishReport(ExitStatus::Failed);
    }
    return finishReport(status);
}
