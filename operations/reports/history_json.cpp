#include <string>
#include <string_view>

#include "account/csv_text.h"
#include "console/json_text.h"
#include "operations/reports/history_walk.h"
#include "operations/reports/register_reports.h"

namespace {

std::string_view nameOf(const Account& ac) { return {ac.holderName, ac.holderNameLength()}; }

// A type byte of zero is no type: the journal leaves its field empty.
void putType(JsonObject& object, std::string_view key, const Account& ac) {
    if (ac.accountType == '\0') {
        object.null(key);
    } else {
        object.text(key, std::string_view(&ac.accountType, 1));
    }
}

// Every column of the journal's line, in its order, under the column's own name. The
// time is the journal's, in UTC; a field the operation does not fill is null.
void putJsonRow(std::string& out, const JournalLine& line) {
    JsonObject object(out);
    object.text("time", line.time);
    // The user as the journal's CSV holds it may carry the apostrophe that keeps a
    // spreadsheet from taking it for a formula; JSON gives it as it was, as it does the name.
    object.text("user", undoFormulaGuard(line.user));
    object.text("program", line.program);
    object.text("operation", line.operation);
    object.number("number", line.after.accountNo);
    object.text("name", nameOf(line.after));
    putType(object, "type", line.after);
    object.number("balance", line.after.balance);
    object.number("amount", line.amount);
    if (line.before) {
        object.text("old_name", nameOf(*line.before));
        putType(object, "old_type", *line.before);
        object.number("old_balance", line.before->balance);
    } else {
        object.null("old_name");
        object.null("old_type");
        object.null("old_balance");
    }
    // A transfer's line has a thirteenth column, its other account.
    if (line.otherAccount) object.number("other_number", *line.otherAccount);
    object.endLine();
}

void putJsonSummary(std::string& out, const PeriodSummary& summary) {
    JsonObject object(out);
    object.number("balance_before", summary.balanceBefore);
    object.number("paid_in", summary.paidIn);
    object.number("taken_out", summary.takenOut);
    object.number("balance_after",
                  summary.balanceAfter ? summary.balanceAfter : summary.balanceBefore);
    object.endLine();
}

}  // namespace

ExitStatus showHistoryJson(std::optional<std::int32_t> account, const StatementPeriod& period) {
    HistoryForm form;
    // Every well-formed line has a JSON form: its time stays the journal's own.
    form.readable = [](const JournalLine& /*line*/, std::string& /*why*/) { return true; };
    form.putRow = putJsonRow;
    form.putSummary = putJsonSummary;
    return writeHistory(account, period, form);
}
