// What the operations share in telling how the store went: their complaints and the end
// of the command-line reports' output.
#pragma once

#include <string>

#include "account/store.h"

// Status 1: the register could not be opened or read.
inline constexpr int STORE_FAILURE_STATUS = 1;

// "<program>: account.dat: <reason>" on standard error.
void complainAboutStore(const StoreStatus& status);
// The same for another file.
void complainAboutFile(const std::string& name, const StoreStatus& status);

// The menu's answer to a store that openStore could not open: the busy message, or the
// open failure on standard output with its reason on standard error (standard output
// first, so the two stay in order on one terminal).
void sayStoreNotOpened(const StoreStatus& why);

// Flushes standard output. Returns `status`, or 1 with a complaint when the output could
// not be written, so a full disk never passes for a complete export.
int finishReport(int status);
