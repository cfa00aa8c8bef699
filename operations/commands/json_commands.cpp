#include "operations/commands/commands.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

ExitStatus showCommandJson(std::int32_t) {
    complainAbout("show", "not built yet");
    return ExitStatus::Failed;
}
ExitStatus listCommandJson() {
    complainAbout("list", "not built yet");
    return ExitStatus::Failed;
}
ExitStatus showHistoryJson(std::optional<std::int32_t>, const StatementPeriod&) {
    complainAbout("history", "not built yet");
    return ExitStatus::Failed;
}
ExitStatus checkRegisterJson() {
    complainAbout("check", "not built yet");
    return ExitStatus::Failed;
}
