// Bringing records into the register from a CSV file, the inverse of the export.
#pragma once

#include <string>

#include "console/exit_status.h"

// Appends the rows of the CSV file `file` ("-": standard input) to the register, all of
// them or none. Every problem goes to standard error, one line each, as
// "PROGRAM: FILE:LINE: FIELD: what is wrong"; account numbers already in the register
// or repeated in the file are noted there as warnings. With `dryRunOnly`, checks everything
// and says what it would import without touching any file. Returns the exit status.
ExitStatus importRegisterCsv(const std::string& file, bool dryRunOnly);
