#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/journal.h"
#include "account/store.h"
#include "console/control_characters.h"
#include "console/display_width.h"
#include "console/program_identity.h"
#include "console/terminal_width.h"
#include "operations/journal_line.h"
#include "operations/reports/history_walk.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

// The statement's columns. The name's and the numbers' widths fit the longest a record
// holds, 49 bytes and 11 characters, so the columns stay aligned.
constexpr std::size_t FULL_TIME_WIDTH = 19;
constexpr const char* FULL_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";
constexpr std::size_t USER_WIDTH = 12;
constexpr std::size_t OPERATION_WIDTH = 9;
constexpr std::size_t NUMBER_WIDTH = 11;
constexpr std::size_t NAME_WIDTH = NAME_FIELD_SIZE - 1;
constexpr const char* GAP = "  ";

// How the rows are laid out. Into a pipe or a file they are whole, padded by bytes, for
// the tools that read them. Fitted to a width (the terminal's, --width's, or COLUMNS's
// for a pipe or a file): the name's column (and the user's) narrowed, a longer text cut
// with an ellipsis, padding by the columns the text takes, and an edit's change on a
// line of its own when it does not fit beside the row.
struct Layout {
    const char* timeFormat = FULL_TIME_FORMAT;
    std::size_t timeWidth = FULL_TIME_WIDTH;
    std::size_t userWidth = USER_WIDTH;
    std::size_t nameWidth = NAME_WIDTH;
    const char* gap = GAP;
    std::size_t terminalColumns = 0;  // 0: not fitted to a width
};

// The steps by which a row narrows for a terminal, the first that leaves the name a fair
// column taken: the seconds go first, then the year, then the gaps and the user's room.
struct Narrowing {
    const char* timeFormat;
    std::size_t timeWidth;
    std::size_t userWidth;
    const char* gap;
};
constexpr Narrowing NARROWINGS[] = {
    {FULL_TIME_FORMAT, FULL_TIME_WIDTH, USER_WIDTH, GAP},
    {"%Y-%m-%d %H:%M", 16, USER_WIDTH, GAP},
    {"%m-%d %H:%M", 11, USER_WIDTH, GAP},
    {"%m-%d %H:%M", 11, 8, " "},
};
constexpr std::size_t FAIR_NAME_WIDTH = 20;

// The columns of a row but the name's, with their gaps.
std::size_t widthBesideName(const Narrowing& step) {
    return step.timeWidth + step.userWidth + OPERATION_WIDTH + 3 * NUMBER_WIDTH +
           6 * std::string_view(step.gap).size();
}

Layout layoutFor(std::optional<std::size_t> terminalColumns) {
    Layout layout;
    if (!terminalColumns) return layout;
    const Narrowing* chosen = &NARROWINGS[std::size(NARROWINGS) - 1];
    for (const Narrowing& step : NARROWINGS) {
        if (*terminalColumns >= widthBesideName(step) + FAIR_NAME_WIDTH) {
            chosen = &step;
            break;
        }
    }
    layout.timeFormat = chosen->timeFormat;
    layout.timeWidth = chosen->timeWidth;
    layout.userWidth = chosen->userWidth;
    layout.gap = chosen->gap;
    layout.nameWidth = std::min(NAME_WIDTH, *terminalColumns - widthBesideName(*chosen));
    layout.terminalColumns = *terminalColumns;
    return layout;
}

bool fitted(const Layout& layout) { return layout.terminalColumns > 0; }

// The width of a row up to its balance.
std::size_t rowWidth(const Layout& layout) {
    return layout.timeWidth + layout.userWidth + OPERATION_WIDTH + 3 * NUMBER_WIDTH +
           layout.nameWidth + 6 * std::string_view(layout.gap).size();
}

void putLeft(std::string& out, std::string_view text, std::size_t width, const Layout& layout) {
    if (fitted(layout)) {
        const std::string shown = fitToColumns(text, width);
        out.append(shown);
        out.append(width - displayWidth(shown), ' ');
    } else {
        out.append(text);
        if (text.size() < width) out.append(width - text.size(), ' ');
    }
    out.append(layout.gap);
}

void putRight(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out.append(text);
}

// The line's UTC time as the local time, in the time zone the environment gives and the
// layout's form; nullopt when that does not fit the time column (past the year 9999).
std::optional<std::string> localTime(const std::string& utcTime, const Layout& layout) {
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
    char text[FULL_TIME_WIDTH + 1];
    if (std::strftime(text, sizeof text, FULL_TIME_FORMAT, &local) != FULL_TIME_WIDTH) {
        return std::nullopt;
    }
    if (layout.timeWidth == FULL_TIME_WIDTH) return std::string(text, FULL_TIME_WIDTH);
    return std::string(text, std::strftime(text, sizeof text, layout.timeFormat, &local));
}

// The line's time made local, into `time`, for the text's rows.
bool readLocalTime(const JournalLine& line, const Layout& layout, std::string& time,
                   std::string& why) {
    std::optional<std::string> local = localTime(line.time, layout);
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

// Whether `text` fits after the row's balance on the terminal, or the row is not fitted.
bool fitsBesideRow(std::string_view text, const Layout& layout) {
    return !fitted(layout) ||
           rowWidth(layout) + std::string_view(layout.gap).size() + displayWidth(text) <=
               layout.terminalColumns;
}

void putHeading(std::string& out, const Layout& layout) {
    putLeft(out, "Time", layout.timeWidth, layout);
    putLeft(out, "User", layout.userWidth, layout);
    putLeft(out, "Operation", OPERATION_WIDTH, layout);
    putRight(out, "A/c no.", NUMBER_WIDTH);
    out.append(layout.gap);
    putLeft(out, "Name", layout.nameWidth, layout);
    putRight(out, "Amount", NUMBER_WIDTH);
    out.append(layout.gap);
    putRight(out, "Balance", NUMBER_WIDTH);
    if (fitsBesideRow("Change", layout)) {
        out.append(layout.gap);
        out.append("Change");
    }
    out.push_back('\n');
}

// An edit's change that does not fit beside its row goes below it, under the user.
void putChange(std::string& out, const std::string& change, const Layout& layout) {
    if (fitsBesideRow(change, layout)) {
        out.append(layout.gap);
        out.append(change);
        return;
    }
    const std::size_t indent = layout.timeWidth + std::string_view(layout.gap).size();
    out.push_back('\n');
    out.append(indent, ' ');
    out.append(fitToColumns(change, layout.terminalColumns - indent));
}

void putHistoryRow(std::string& out, const JournalLine& line, const std::string& time,
                   const Layout& layout) {
    putLeft(out, time, layout.timeWidth, layout);
    putLeft(out, printable(line.user), layout.userWidth, layout);
    // A transfer's side is "transfer" in the column, with its other account beside the row.
    putLeft(out, isTransfer(line.operation) ? "transfer" : line.operation, OPERATION_WIDTH, layout);
    putRight(out, std::to_string(line.after.accountNo), NUMBER_WIDTH);
    out.append(layout.gap);
    putLeft(out, printableName(line.after), layout.nameWidth, layout);
    putRight(out, line.amount ? std::to_string(*line.amount) : "", NUMBER_WIDTH);
    out.append(layout.gap);
    putRight(out, std::to_string(line.after.balance), NUMBER_WIDTH);
    if (line.before) putChange(out, editedFields(*line.before, line.after), layout);
    if (line.otherAccount) {
        putChange(
            out,
            (line.operation == TRANSFER_OUT ? "to " : "from ") + std::to_string(*line.otherAccount),
            layout);
    }
    out.push_back('\n');
}

void putSummary(std::string& out, const PeriodSummary& summary) {
    const auto shown = [](std::optional<std::int64_t> balance) {
        return balance ? std::to_string(*balance) : std::string("none");
    };
    out.append("\nBalance before: ");
    out.append(shown(summary.balanceBefore));
    out.append("\nPaid in: ");
    out.append(std::to_string(summary.paidIn));
    out.append("\nTaken out: ");
    out.append(std::to_string(summary.takenOut));
    out.append("\nBalance after: ");
    out.append(shown(summary.balanceAfter ? summary.balanceAfter : summary.balanceBefore));
    out.push_back('\n');
}

}  // namespace

ExitStatus showHistoryText(std::optional<std::int32_t> account, const StatementPeriod& period,
                           std::optional<std::size_t> width) {
    const Layout layout = layoutFor(reportWidth(STDOUT_FILENO, width));
    std::string time;
    HistoryForm form;
    putHeading(form.heading, layout);
    form.readable = [&layout, &time](const JournalLine& line, std::string& why) {
        return readLocalTime(line, layout, time, why);
    };
    form.putRow = [&layout, &time](std::string& out, const JournalLine& line) {
        putHistoryRow(out, line, time, layout);
    };
    form.putSummary = putSummary;
    return writeHistory(account, period, form);
}
