// A backup of the register: its file and its journal copied, as of one instant, into a
// directory of their own, asked for on the command line.
#pragma once

#include <string>

#include "console/exit_status.h"

// Copies the register and its journal, both read under one shared lock, into a new
// directory that then takes the name `directory`, under their own file names
// (account.dat and account.log unless the register has another name): each copy and the
// new directory synced before it takes that name, and the directory holding it synced
// after. The name may hold nothing or an empty directory; an older backup there (nothing
// but files of the copies' names) is replaced, in one rename, only with `replace`, and
// anything else never. Returns the exit status: once the new pair has the name, the
// backup is made, and only a sync that fails after it can give another. Says what went
// wrong on standard error after the program's name, and what was written in one line on
// standard output.
ExitStatus backupRegister(const std::string& directory, bool replace);
