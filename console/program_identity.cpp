/*
 * Both texts come from macros that must be defined at compile time.
 */
#include "console/program_identity.h"

const char* const NAME_PROMPT = TALLYKEEP_NAME_PROMPT;
const char* const PROGRAM_NAME = TALLYKEEP_PROGRAM_NAME;
