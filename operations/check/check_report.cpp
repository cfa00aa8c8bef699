/*
 * Turns the check's findings into text appended to a string, which the caller writes out later. A
 * finding becomes a plain line or a JSON object by the report's form, while the summary is JSON
 * whatever the form.
 */
#include "operations/check/check_report.h"

#include "console/json_text.h"
#include "operations/reports/register_reports.h"

namespace {

// An absent count leaves its key out, but a count of 0 is present and is written.
void putCount(JsonObject& object, const char* key, std::optional<std::uint64_t> count) {
    if (count) object.number(key, static_cast<std::int64_t>(*count));
}

}  // namespace

void CheckReport::add(const CheckFinding& finding) {
    if (!json()) {
        out.append(finding.message);
        out.push_back('\n');
        return;
    }
    // Keys follow this fixed order: a torn journal line, for instance, gives journal, line, bytes,
    // message.
    JsonObject object(out);
    putCount(object, "record", finding.record);
    if (finding.offset) object.number("offset", *finding.offset);
    if (finding.account) object.number("account", *finding.account);
    if (finding.journal) object.text("journal", *finding.journal);
    putCount(object, "line", finding.line);
    putCount(object, "records", finding.records);
    putCount(object, "names", finding.names);
    putCount(object, "bytes", finding.bytes);
    if (finding.file) object.text("file", *finding.file);
    object.text("message", finding.message);
    object.endLine();
}

void putCheckSummary(std::string& out, std::uint64_t records, std::int64_t totalBalance,
                     const JournalTally& tally, bool ok) {
    JsonObject object(out);
    object.number("records", static_cast<std::int64_t>(records));
    object.number("total_balance", totalBalance);
    if (tally.journal) {
        object.text("journal", *tally.journal);
        object.number("journal_lines", static_cast<std::int64_t>(tally.lines));
        object.number("journal_accounts", static_cast<std::int64_t>(tally.accounts));
    } else {
        // The keys stay, as nulls, so every summary has the same shape. checkJournal also leaves
        // the name unset when it fails before reading the journal; only `finished` tells that from
        // a register without one.
        object.null("journal");
        object.null("journal_lines");
        object.null("journal_accounts");
    }
    object.boolean("ok", ok);
    object.endLine();
}
