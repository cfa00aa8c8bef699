// What the command-line reports share: their complaints and the end of their output.
#pragma once

#include "account/store.h"

// Status 1: the register could not be opened or read.
inline constexpr int STORE_FAILURE_STATUS = 1;

// "<program>: account.dat: <reason>" on standard error.
void complainAboutStore(const StoreStatus& status);

// Flushes standard output. Returns `status`, or 1 with a complaint when the output could
// not be written, so a full disk never passes for a complete export.
int finishReport(int status);
