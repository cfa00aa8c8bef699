// Read-only reports on the register, asked for on the command line instead of through the
// menu. Each returns the program's exit status, and says what went wrong on standard
// error after the program's name.
#pragma once

#include <cstdint>
#include <optional>

#include "console/exit_status.h"

// The register as CSV (RFC 4180) on standard output.
ExitStatus exportRegisterCsv();

// Reads the whole register and reports, one line each, what its user should know about.
ExitStatus checkRegister();

// Checks the journal against the register, both read under one shared lock, and reports
// what is wrong, one line each. Failed when the journal is malformed or disagrees.
ExitStatus checkJournal();

// The journal as a table, oldest first; with `account`, only that account's lines.
ExitStatus showHistory(std::optional<std::int32_t> account);
