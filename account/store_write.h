// The changes made in the store file itself: appending a record and rewriting one.
#pragma once

#include <sys/types.h>

#include <functional>

#include "account/record_format.h"
#include "account/store_status.h"

// Work that must follow a change while the store is still locked exclusively, such as
// its journal line: given the store's descriptor once the change is synced.
using AfterChange = std::function<void(int storeFd)>;

// Appends one record after the last whole record of the store (over a torn tail, if
// there is one), creating the store when it is missing, and syncs it and its directory;
// then runs `afterChange`. The store is locked exclusively for the append and
// `afterChange` alone; when another copy keeps it locked for about five seconds, the
// result is STORE_BUSY. When it fails, the store's whole records are left as they were
// and `afterChange` is not run.
StoreStatus appendRecord(const RecordBytes& record, const AfterChange& afterChange);

// Writes `updated` over the record at `offset` and syncs it and the store's directory.
// When any of that fails, `original` is written back and synced, so the record never
// holds a mix of the two.
StoreStatus rewriteRecord(int fd, off_t offset, const RecordBytes& updated,
                          const RecordBytes& original);
