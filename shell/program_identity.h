// The texts that differ between the programs built from this source tree. Each program
// compiles shell/program_identity.cpp with its own values.
#pragma once

extern const char* const NAME_PROMPT;
extern const char* const PROGRAM_NAME;
