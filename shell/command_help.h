// The program's own texts about itself: --help, built from the option and command tables,
// and --version.
#pragma once

#include "console/exit_status.h"

ExitStatus printHelp();
ExitStatus printVersion();
