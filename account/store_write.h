// The changes made in the store file itself: appending a record and rewriting one.
#pragma once

#include <sys/types.h>

#include "account/record_format.h"
#include "account/store_status.h"

class JournalAppender;

// Appends one record after the last whole record of the store (over a torn tail, if
// there is one), creating the store when it is missing, and syncs it and its directory.
// The store is locked exclusively for the append and its journal alone: `journal` is
// prepared before the record is written (when that fails, so does the append) and its
// lines, already in journal.lines(), are appended once the record is synced; `journaled`
// says how that went. When another copy keeps the store locked for about five seconds,
// the result is STORE_BUSY. When it fails, the store's whole records are left as they
// were and nothing is journaled. With `held` given, the store is first searched, under
// the same lock, for a record with the new one's number: when it has one, `*held` is set
// and nothing is written.
StoreStatus appendRecord(const RecordBytes& record, JournalAppender& journal,
                         StoreStatus& journaled, bool* held = nullptr);

// Writes `updated` over the record at `offset` and syncs it and the store's directory.
// When any of that fails, `original` is written back and synced, so the record never
// holds a mix of the two.
StoreStatus rewriteRecord(int fd, off_t offset, const RecordBytes& updated,
                          const RecordBytes& original);
