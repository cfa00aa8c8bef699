// A backup of the register's files: a directory of its own holding a copy of each, for a
// backup that can be put back by copying its files into place. The pair is built whole
// in a scratch directory beside its place and takes its name in one rename, so that
// whatever stops the program the name holds the old pair, the new pair, or nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "account/block_writer.h"
#include "account/deferred_signals.h"
#include "account/store_file.h"
#include "account/store_location.h"

// The names the copies take in the backup's directory: the register's own file name, as
// the operator named it, and its journal's, whatever the file is called behind a link, so
// a backup is put back beside the name the register goes by ("account.dat", "account.log").
std::string backupStoreName();
std::string backupJournalName();

// `name` in `directory`, as a path to give the system and the operator.
std::string backupPath(const std::string& directory, const char* name);

// Whether `directory` may be the backup of the store `where` names: nothing of that name
// yet, or a directory (else ENOTDIR) that is neither the one holding the register's name
// (a link, perhaps) nor the one holding the store's file (STORE_DIRECTORY).
StoreStatus checkBackupDirectory(const std::string& directory, const StoreLocation& where);

// STORE_DIRECTORY when a copy's name in `directory` already names the register's file
// (open on `storeFd`) or its journal (open on `journalFd`, -1 for none): a journal
// behind a link may live there, and a backup would take it away.
StoreStatus checkNoOriginalThere(const std::string& directory, int storeFd, int journalFd);

// What the backup's directory holds before the backup.
struct BackupTarget {
    enum class Kind {
        Missing,  // nothing has the name: the backup makes it
        Empty,    // an empty directory, which the backup takes the place of
        Backup,   // an older backup: nothing but files with the copies' names
        Other,    // anything else, which a backup never replaces
    };
    Kind kind = Kind::Missing;
    std::vector<std::string> names;  // what it holds, in name order
    StoreStatus status;              // why it could not be looked at
};
BackupTarget inspectBackupTarget(const std::string& directory);

// The pair of copies, built in a scratch directory of its own beside `directory` (the
// backup's name, with six random characters and ".tmp" added) before it takes that name.
// Until commit() succeeds, destroying it removes the scratch directory and its copies;
// while it exists, the signals that end the program wait (see DeferredSignals), and a
// copy interrupted by one of them stops (EINTR) and is removed.
class BackupDirectory {
public:
    BackupDirectory() = default;
    BackupDirectory(const BackupDirectory&) = delete;
    BackupDirectory& operator=(const BackupDirectory&) = delete;
    ~BackupDirectory();

    // Makes the scratch directory for the backup to be named `directory`, readable by
    // whoever may read the file open on `fromFd`, and opens the directory it lies in.
    StoreStatus create(const std::string& directory, int fromFd);
    // Copies every byte of the file open on `fromFd`, from its start to its end as it is
    // now, into a copy named `name`, with the file's permission bits, and syncs it: a
    // torn last record or journal line is copied as it is. `copied` is its size.
    StoreStatus addCopy(const std::string& name, int fromFd, off_t& copied);
    // Syncs the scratch directory and gives it the backup's name: in place of nothing or
    // of an empty directory, or, with `replace`, exchanged with an older backup
    // (`target`), whose copies then go. `named` tells whether the name holds the new pair,
    // which makes the backup, even when the sync of the directory holding it, which comes
    // after, then fails.
    StoreStatus commit(const BackupTarget& target, bool replace, bool& named);

private:
    StoreStatus takeName(const BackupTarget& target, bool replace);
    void removeScratch(const std::vector<std::string>& names);

    DeferredSignals deferred_;  // declared first, so it goes last
    StoreFile parent_;
    std::string target_;
    std::string scratch_;
    std::string aside_;  // an older backup moved aside where it cannot be exchanged
    std::vector<std::string> copies_;
    mode_t mode_ = 0700;
    bool created_ = false;
};
