// Read-only reports on the register, asked for on the command line instead of through the
// menu. Each returns the program's exit status, and says what went wrong on standard
// error after the program's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/exit_status.h"
#include "operations/report_form.h"

// The register as CSV (RFC 4180) on standard output.
ExitStatus exportRegisterCsv();

// A day of the calendar, in the local time zone.
struct LocalDay {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const LocalDay&) const = default;
};

// A day written YYYY-MM-DD, one that the calendar has; nullopt for any other text.
std::optional<LocalDay> parseLocalDay(std::string_view text);

// The days of a statement, each bound taken whole; a bound not given leaves that side open.
struct StatementPeriod {
    std::optional<LocalDay> since;
    std::optional<LocalDay> until;
    bool bounded() const { return since || until; }
};

// The journal as a table, oldest first; with `account`, only that account's lines. With a
// bounded `period` (and an account) only the rows of those days, then a summary: the
// balance before them, what was paid in and taken out in them, and the balance after.
// The rows fit `width` columns when it is given, else as reportWidth says.
// As JSON, one object per row, then the summary; `width` has no part in it.
ExitStatus showHistory(std::optional<std::int32_t> account, const StatementPeriod& period,
                       std::optional<std::size_t> width, ReportForm form);
