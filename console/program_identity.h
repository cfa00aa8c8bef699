// The texts that differ between the programs built from this source tree. Each program
// compiles console/program_identity.cpp with its own values.
#pragma once

extern const char* const NAME_PROMPT;
// The program's own name, for --help, --version and the messages on standard error.
extern const char* const PROGRAM_NAME;
