#pragma once

#include "console/exit_status.h"

// Runs the main menu until the operator chooses to exit or input ends, and returns the
// program's exit status: 0 after the exit choice or when input ends at the menu or a
// pause, 1 when it ends inside an operation or standard output can't be written.
ExitStatus runMenu();
