#include "operations/commands/commands.h"
#include "operations/reports/report_output.h"

// Not built yet: each says so and changes nothing.
namespace {
ExitStatus notYet(std::string_view what) {
    complainAbout(what, "not built yet");
    return ExitStatus::Failed;
}
}  // namespace

ExitStatus openCommand(std::int32_t, std::string_view, std::string_view, std::int32_t) {
    return notYet("open");
}
ExitStatus depositCommand(std::int32_t, std::int32_t) { return notYet("deposit"); }
ExitStatus withdrawCommand(std::int32_t, std::int32_t) { return notYet("withdraw"); }
ExitStatus editCommand(std::int32_t, std::string_view, std::string_view) { return notYet("edit"); }
ExitStatus closeCommand(std::int32_t) { return notYet("close"); }
ExitStatus showCommand(std::int32_t) { return notYet("show"); }
ExitStatus listCommand() { return notYet("list"); }
