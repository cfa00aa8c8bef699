#include "operations/commands/commands.h"
#include "operations/reports/report_output.h"

ExitStatus transferCommand(std::int32_t, std::int32_t, std::int32_t) {
    complainAbout("transfer", "not built yet");
    return ExitStatus::Failed;
}
