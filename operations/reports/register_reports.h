// Read-only reports on the register, asked for on the command line instead of through the
// menu. Each returns the program's exit status, and says what went wrong on standard
// error after the program's name.
#pragma once

#include <cstdint>
#include <optional>

// The register as CSV (RFC 4180) on standard output.
int exportRegisterCsv();

// Reads the whole register and reports, one line each, what its user should know about.
int checkRegister();

// Checks the journal against the register, both read under one shared lock, and reports
// what is wrong, one line each. 1 when the journal is malformed or disagrees.
int checkJournal();

// The journal as a table, oldest first; with `account`, only that account's lines.
int showHistory(std::optional<std::int32_t> account);
