// Read-only reports on the register, asked for on the command line instead of through the
// menu. Each returns the program's exit status, and says what went wrong on standard
// error after the program's name.
#pragma once

// The register as CSV (RFC 4180) on standard output.
int exportRegisterCsv();

// Reads the whole register and reports, one line each, what its user should know about.
int checkRegister();
