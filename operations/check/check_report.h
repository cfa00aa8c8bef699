// How --check writes what it finds: as the lines of its text, or, for scripts, as one
// JSON object per finding and a last one that sums the check up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/exit_status.h"
#include "operations/report_form.h"

// One thing the check found. `message` is the text's line (without its line end); the
// other fields say where it was found and how much, and the JSON form writes those the
// finding has, under their own names, before the message. Each field has its initialiser,
// so a finding names only those it has.
struct CheckFinding {
    std::optional<std::uint64_t> record = {};   // the record's place in the register, from 1
    std::optional<std::int64_t> offset = {};    // the byte of the register it starts at
    std::optional<std::int32_t> account = {};   // the account number it concerns
    std::optional<std::string> journal = {};    // the journal, named as its messages name it
    std::optional<std::uint64_t> line = {};     // the journal's line, from 1
    std::optional<std::uint64_t> records = {};  // how many records
    std::optional<std::uint64_t> names = {};    // how many names the register's file has
    std::optional<std::uint64_t> bytes = {};    // a torn piece's length, a file's size
    std::optional<std::string> file = {};       // a file beside the register
    std::string message = {};
};

// The findings as they are gathered, in one form, for the check to write out.
struct CheckReport {
    ReportForm form = ReportForm::Text;
    std::string out = {};

    void add(const CheckFinding& finding);
    bool json() const { return form == ReportForm::Json; }
};

// What the journal's half of the check saw, for the JSON form's summary.
struct JournalTally {
    bool finished = false;               // the half went through to its end
    std::optional<std::string> journal;  // none when the register has no journal
    std::uint64_t lines = 0;
    std::uint64_t accounts = 0;
};

// Checks the journal against the register, both read under one shared lock, and reports
// what is wrong, one finding each; the text form ends with the journal's own summary.
// Failed when the journal is malformed or disagrees.
ExitStatus checkJournal(ReportForm form, JournalTally& tally);

// The JSON form's last object: {"records":N,"total_balance":T,"journal":NAME,
// "journal_lines":L,"journal_accounts":A,"ok":B}, the journal's three null when there is
// none; `ok` when the check's status is 0.
void putCheckSummary(std::string& out, std::uint64_t records, std::int64_t totalBalance,
                     const JournalTally& tally, bool ok);
