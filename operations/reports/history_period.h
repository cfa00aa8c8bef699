// The days of a statement as the journal's times, and what a line of the period adds to
// its summary.
#pragma once

#include <string>

#include "operations/journal_line.h"
#include "operations/reports/history_walk.h"
#include "operations/reports/register_reports.h"

// The period's bounds as journal times (UTC, the journal's own form, which sorts as the
// times do): the first second of its first local day, and the first second after its
// last. An open side is empty, or past every line.
inline constexpr const char* PAST_EVERY_LINE = "~";
struct PeriodTimes {
    std::string from;
    std::string before = PAST_EVERY_LINE;
};

PeriodTimes periodTimes(const StatementPeriod& period);

// Counts the account's line in the summary; false when it falls outside the period.
bool takeIntoPeriod(const JournalLine& line, const PeriodTimes& times, PeriodSummary& summary);
