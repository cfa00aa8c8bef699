// show and list: one line per record, in the form writeAccountLine makes, or one JSON
// object per record, read as the reports read the register (a shared lock for each block,
// none while they write).
#include <string>

#include "account/account.h"
#include "console/json_text.h"
#include "operations/command_output.h"
#include "operations/commands.h"
#include "operations/reports/report_output.h"

namespace {

// {"number":7,"name":"Alice","type":"S","balance":1100}: the name up to its terminator,
// and no type (null) for a type byte of zero, as the export leaves its field empty.
void appendAccountObject(std::string& out, const Account& ac) {
    JsonObject object(out);
    object.number("number", ac.accountNo);
    object.text("name", std::string_view(ac.holderName, ac.holderNameLength()));
    if (ac.accountType == '\0') {
        object.null("type");
    } else {
        object.text("type", std::string_view(&ac.accountType, 1));
    }
    object.number("balance", ac.balance);
    object.endLine();
}

}  // namespace

ExitStatus showCommand(std::int32_t n, ReportForm form) {
    return reportFirstNumbered(n,
                               form == ReportForm::Json ? appendAccountObject : appendAccountLine);
}

ExitStatus listCommand(ReportForm form) {
    return reportEveryRecord({},
                             form == ReportForm::Json ? appendAccountObject : appendAccountLine);
}
