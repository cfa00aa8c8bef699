// The walk through the journal that --history's forms share: which lines a statement
// takes, in what order, what it complains of, and the sums of a period. Each form says
// only how a row and the summary look.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/exit_status.h"
#include "operations/journal_line.h"
#include "operations/reports/register_reports.h"

// What a statement of a period sums up. A close pays the balance out and leaves nothing;
// an open and an import bring their balance in; an edit's change of balance is a
// correction, neither paid in nor taken out, which shows in the balance after.
struct PeriodSummary {
    std::optional<std::int64_t> balanceBefore;
    std::optional<std::int64_t> balanceAfter;
    std::int64_t paidIn = 0;
    std::int64_t takenOut = 0;
};

// How one form of the statement writes it, each part appended to `out`.
struct HistoryForm {
    std::string heading;
    // Called for each well-formed line as it is read, before it is chosen: false, with
    // the reason in `why`, when this form cannot show the line, which is then malformed.
    std::function<bool(const JournalLine& line, std::string& why)> readable;
    // The row of a line chosen, the one `readable` was last called with.
    std::function<void(std::string& out, const JournalLine& line)> putRow;
    std::function<void(std::string& out, const PeriodSummary& summary)> putSummary;
};

// The two forms of the statement, as showHistory describes them.
ExitStatus showHistoryText(std::optional<std::int32_t> account, const StatementPeriod& period,
                           std::optional<std::size_t> width);
ExitStatus showHistoryJson(std::optional<std::int32_t> account, const StatementPeriod& period);

// Writes the journal's statement in `form`, as showHistory describes it.
ExitStatus writeHistory(std::optional<std::int32_t> account, const StatementPeriod& period,
                        const HistoryForm& form);
