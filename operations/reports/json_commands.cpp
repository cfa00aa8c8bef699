#include <string>

#include "account/account.h"
#include "account/record_format.h"
#include "account/store.h"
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

ExitStatus showCommandJson(std::int32_t n) { return reportFirstNumbered(n, appendAccountObject); }

ExitStatus listCommandJson() { return reportEveryRecord({}, appendAccountObject); }
