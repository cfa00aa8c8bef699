#include "operations/commands/commands.h"
#include "operations/reports/report_output.h"

// Not built yet: each says so and changes nothing.
namespace {
ExitStatus notYet(std::string_view what) {
    complainAbout(what, "not built yet");
    return ExitStatus::Failed;
}
}  // namespace

ExitStatus openCommand(std::int32_t /*n*/, std::string_view /*name*/, std::string_view /*type*/,
                       std::int32_t /*amount*/) {
    return notYet("open");
}
ExitStatus depositCommand(std::int32_t /*n*/, std::int32_t /*amount*/) { return notYet("deposit"); }
ExitStatus withdrawCommand(std::int32_t /*n*/, std::int32_t /*amount*/) {
    return notYet("withdraw");
}
ExitStatus editCommand(std::int32_t /*n*/, std::string_view /*name*/, std::string_view /*type*/) {
    return notYet("edit");
}
ExitStatus closeCommand(std::int32_t /*n*/) { return notYet("close"); }
ExitStatus showCommand(std::int32_t /*n*/) { return notYet("show"); }
ExitStatus listCommand() { return notYet("list"); }
