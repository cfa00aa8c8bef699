// Checks, from an `strace -f -y` trace of one program run, that every change to the
// store reached the disk before the program said it was done.
#pragma once

#include <string>
#include <vector>

// What went wrong, one line per finding; empty when the trace keeps every rule:
//  - a write to the store or a scratch file is synced before a success message;
//  - nothing is written to them, renamed, linked or removed after a success message,
//    until the next operation opens the store;
//  - "Temp.dat" is synced before it is renamed over the store;
//  - the directory is synced after every write (or since the store was opened), rename or
//    creation of the store and before a success message;
//  - after a failed sync there is neither a retried sync of that file (one after its old
//    bytes were written back is an undo, not a retry) nor a success
//    message;
//  - the journal "account.log" is written only once the change is synced, and synced
//    (with the directory, when it was just made) before a success message; when one of
//    its syncs fails, the success message is followed by the warning that the change is
//    not in the journal;
//  - a transfer's journal is synced (with its directory, when it was just made) before
//    its piece is written; the piece (its 60 bytes appended to the store) and the directory are
//    synced before its lines are written to the journal; the store's records are written
//    only once those lines are synced, by the transfer or by a settling that wrote the
//    second one; the store is cut only once what was written to it is synced, and the cut
//    synced before anything more is written or the result is out; a result after a sync
//    failed past the commit is followed by the warning that it is not confirmed on disk.
std::vector<std::string> auditSyncOrder(const std::string& trace);

// Whether a sync failed once the journal was written: the journal's own, or the
// directory's for a journal just made, after the change was written. The change then
// stands and is reported. Never for a transfer, whose journal is made ready before its
// piece: a failure of the journal refuses it.
bool aJournalSyncFailed(const std::string& trace);

// Whether a sync of the store failed after a transfer's lines were synced: the transfer
// was committed before, and stands, not confirmed on disk.
bool aTransferSyncFailedAfterItsCommit(const std::string& trace);

// How many success messages the trace shows written to standard output.
int successMessagesIn(const std::string& trace);

// Checks, from an `strace -f -y` trace of one backup, that the backup reaches the disk
// before it says it was written: each copy in the scratch directory ("NAME.XXXXXX.tmp")
// synced, then that directory, before it is renamed to the backup's name; the directory
// that holds the backup synced after the rename and before the line "backup: ". One
// line per finding; empty when the trace keeps every rule.
std::vector<std::string> auditBackupOrder(const std::string& trace);
