// show and list: one line per record, in the form writeAccountLine makes, read as the
// reports read the register (a shared lock for each block, none while they write).
#include "operations/command_output.h"
#include "operations/commands.h"
#include "operations/reports/report_output.h"

ExitStatus showCommand(std::int32_t n) { return reportFirstNumbered(n, appendAccountLine); }

ExitStatus listCommand() { return reportEveryRecord({}, appendAccountLine); }
