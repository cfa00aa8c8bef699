// Access to the store file "account.dat", the scratch files a close or an import builds
// its replacement in, and the journal beside it.
//
// This is the only code that touches the store's bytes on disk. It works on POSIX file
// descriptors because the guarantees the program gives need fsync, positioned writes,
// truncation and an atomic rename. Every step tells its caller whether it worked; the
// operations turn that into the messages the operator sees. Each concern has its unit:
//
//   store_status.h    the outcome of a step, the file names and shared messages
//   store_file.h      an open descriptor and the careful read, write and sync steps
//   store_location.h  where the store's file really is (behind a link) and the
//                     directory sync
//   store_lock.h      locking against the other copies of the program
//   store_open.h      opening, which settles an interrupted transfer first
//   record_scan.h     walking the records in block reads
//   store_write.h     appending a record and rewriting one in place
//   block_writer.h    writing a file that is built whole in blocks
//   store_builder.h   a new register's file, built whole and synced before it takes
//                     the store's name: what the two below share
//   store_create.h    making the store where there is none, with its first records
//   scratch_file.h    the replacement store a close or an import builds
//   scratch_names.h   the scratch files' own names, and the leftovers of killed copies
//   journal.h         the journal of every change beside the store's file
//   store_backup.h    copies of the store and its journal in another directory
//   import_staging.h  the checked records of an import, kept until its commit
//   transfer_intent.h the piece in the store that makes a transfer's two records change
//                     together, and its settling
//   legacy_transfer.h the intent file version 1.2.0 left beside the store
//   journal_lines.h   the bytes of the journal's lines
//   deferred_signals.h  holding back the signals that end the program during a change
#pragma once

#include "account/deferred_signals.h"
#include "account/import_staging.h"
#include "account/journal.h"
#include "account/journal_lines.h"
#include "account/legacy_transfer.h"
#include "account/record_scan.h"
#include "account/scratch_file.h"
#include "account/scratch_names.h"
#include "account/store_backup.h"
#include "account/store_builder.h"
#include "account/store_create.h"
#include "account/store_file.h"
#include "account/store_location.h"
#include "account/store_lock.h"
#include "account/store_open.h"
#include "account/store_status.h"
#include "account/store_write.h"
#include "account/transfer_intent.h"
