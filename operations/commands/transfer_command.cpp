#include "operations/commands/commands.h"
#include "operations/reports/report_output.h"

ExitStatus transferCommand(std::int32_t /*from*/, std::int32_t /*to*/, std::int32_t /*amount*/) {
    complainAbout("transfer", "not built yet");
    return ExitStatus::Failed;
}
