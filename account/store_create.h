// Making the store with its first record.
#pragma once

#include "account/record_format.h"
#include "account/store_status.h"

// Makes "account.dat" holding `record`, written and synced before the file takes the
// store's name in one step, so a kill at any moment leaves no store or a whole one. The
// new store is locked from before it has its name until its name is durable. It needs
// nothing but the directory: where the file system has no unnamed files, or /proc is not
// there to name one, a uniquely named file is renamed into place. `nameTaken`: another
// copy made the store meanwhile, and nothing was done.
StoreStatus createStore(const RecordBytes& record, bool& nameTaken);
