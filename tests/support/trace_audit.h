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
//  - a transfer's intent "account.transfer", and the directory, are synced before either
//    record is written, the records before the intent's mark, the mark before the
//    journal's lines and the message, and the intent's removal before the message.
std::vector<std::string> auditSyncOrder(const std::string& trace);

// Whether a sync failed once the journal was written: the journal's own, or the
// directory's for a journal just made. The change then stands and is reported.
bool aJournalSyncFailed(const std::string& trace);

// Whether the sync of the directory failed after a transfer's intent was removed: the
// transfer was committed before, and stands.
bool anIntentRemovalSyncFailed(const std::string& trace);

// How many success messages the trace shows written to standard output.
int successMessagesIn(const std::string& trace);

// Checks, from an `strace -f -y` trace of one backup, that the backup reaches the disk
// before it says it was written: each copy in the scratch directory ("NAME.XXXXXX.tmp")
// synced, then that directory, before it is renamed to the backup's name; the directory
// that holds the backup synced after the rename and before the line "backup: ". One
// line per finding; empty when the trace keeps every rule.
std::vector<std::string> auditBackupOrder(const std::string& trace);
