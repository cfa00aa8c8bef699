// Bringing records into the register from a CSV file, the inverse of the export.
#pragma once

#include <string>

#include "console/exit_status.h"

// Appends the rows of the CSV file `file` ("-": standard input) to the register, all of
// them or none. Every problem goes to standard error, one line each, as
// "PROGRAM: FILE:LINE: FIELD: what is wrong". A row whose account number is already in
// the register or on an earlier row is such a problem, unless `allowDuplicates`: then it
// is imported as a further record with that number and noted as a warning. So the same
// file imported twice is refused the second time, not brought in twice. With `dryRunOnly`,
// checks everything and says what it would import without touching any file. Returns the
// exit status.
ExitStatus importRegisterCsv(const std::string& file, bool dryRunOnly, bool allowDuplicates);
