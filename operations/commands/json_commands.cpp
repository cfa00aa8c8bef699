#include "operations/commands/commands.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {
ExitStatus notYet(std::string_view what) {
    complainAbout(what, "not built yet");
    return ExitStatus::Failed;
}
}  // namespace

ExitStatus showCommandJson(std::int32_t /*n*/) { return notYet("show"); }
ExitStatus listCommandJson() { return notYet("list"); }
ExitStatus showHistoryJson(std::optional<std::int32_t> /*account*/,
                           const StatementPeriod& /*period*/) {
    return notYet("history");
}
ExitStatus checkRegisterJson() { return notYet("check"); }
