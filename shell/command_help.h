// The program's own texts about itself: --help and a command's help, built from the option
// and command tables, and --version.
#pragma once

#include "console/exit_status.h"

struct CommandRow;

ExitStatus printHelp();
// A command's usage, its operands and the options that go with it, and its example.
ExitStatus printCommandHelp(const CommandRow& row);
ExitStatus printVersion();
