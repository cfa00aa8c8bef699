#include "operations/reports/history_period.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The UTC time, in the journal's form, of local midnight at the start of `day` (the day
// after, with `nextDay`): mktime takes the time zone's rules, a changing offset included.
std::string localMidnight(LocalDay day, bool nextDay) {
    std::tm local{};
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day + (nextDay ? 1 : 0);
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    // The journal's times have four-digit years; the day after 9999-12-31 is past them all.
    if (utc.tm_year + 1900 > 9999) return PAST_EVERY_LINE;
    // Written by hand: strftime's %Y does not pad a year before 1000 to four digits.
    std::string text;
    const auto put = [&text](int value, std::size_t digits, char after) {
        const std::string number = std::to_string(value);
        if (number.size() < digits) text.append(digits - number.size(), '0');
        text.append(number);
        text.push_back(after);
    };
    put(utc.tm_year + 1900, 4, '-');
    put(utc.tm_mon + 1, 2, '-');
    put(utc.tm_mday, 2, 'T');
    put(utc.tm_hour, 2, ':');
    put(utc.tm_min, 2, ':');
    put(utc.tm_sec, 2, 'Z');
    return text;
}

std::int64_t balanceLeft(const JournalLine& line) {
    return line.operation == "close" ? 0 : line.after.balance;
}

void addToPeriod(PeriodSummary& summary, const JournalLine& line) {
    const std::int64_t amount = line.amount.value_or(0);
    if (line.operation == "open" || line.operation == "import") {
        summary.paidIn += line.after.balance;
    } else if (line.operation == "deposit" || line.operation == TRANSFER_IN) {
        summary.paidIn += amount;
    } else if (line.operation == "withdraw" || line.operation == TRANSFER_OUT) {
        summary.takenOut += amount;
    } else if (line.operation == "close") {
        summary.takenOut += line.after.balance;
    }
    summary.balanceAfter = balanceLeft(line);
}

bool isDigits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PeriodTimes periodTimes(const StatementPeriod& period) {
    PeriodTimes times;
    if (period.since) times.from = localMidnight(*period.since, false);
    if (period.until) times.before = localMidnight(*period.until, true);
    return times;
}

// Counts the account's line in the summary; false when it falls outside the period.
bool takeIntoPeriod(const JournalLine& line, const PeriodTimes& times, PeriodSummary& summary) {
    if (line.time < times.from) {
        summary.balanceBefore = balanceLeft(line);
        return false;
    }
    if (line.time >= times.before) return false;
    addToPeriod(summary, line);
    return true;
}

std::optional<LocalDay> parseLocalDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !isDigits(text.substr(0, 4)) ||
        !isDigits(text.substr(5, 2)) || !isDigits(text.substr(8, 2))) {
        return std::nullopt;
    }
    const auto number = [&text](std::size_t at, std::size_t length) {
        int value = 0;
        for (const char c : text.substr(at, length)) value = value * 10 + (c - '0');
        return value;
    };
    const LocalDay day{number(0, 4), number(5, 2), number(8, 2)};
    constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > DAYS[day.month - 1]) {
        return std::nullopt;
    }
    const bool leap = (day.year % 4 == 0 && day.year % 100 != 0) || day.year % 400 == 0;
    if (day.month == 2 && day.day == 29 && !leap) return std::nullopt;
    return day;
}
