// A backup of the register: its file and its journal copied into another directory as
// of one instant, asked for on the command line.
#pragma once

#include <string>

#include "console/exit_status.h"

// Copies the register and its journal, both read under one shared lock, into the
// existing directory `directory` under their own file names (account.dat and
// account.log unless the register has another name), each synced before it
// takes its name, and then the directory synced. Without `replace`, a file already
// there under either name is never replaced, and the backup is refused before anything
// is written. Returns the exit status; says what went wrong on standard error after the
// program's name, and what was written in one line on standard output.
ExitStatus backupRegister(const std::string& directory, bool replace);
