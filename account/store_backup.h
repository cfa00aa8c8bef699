// Copies of the register's files in a directory of the operator's choosing, for a backup
// that can be put back by copying its files into place.
#pragma once

#include <sys/types.h>

#include <string>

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

// Whether `directory` may hold a backup of the store `where` names: an existing
// directory (ENOENT, ENOTDIR) that is neither the one holding the register's name (a link,
// perhaps) nor the one holding the store's file (STORE_DIRECTORY): a backup there would take the
// register's own names.
StoreStatus checkBackupDirectory(const std::string& directory, const StoreLocation& where);

// STORE_DIRECTORY when a copy's name in `directory` already names the register's file
// (open on `storeFd`) or its journal (open on `journalFd`, -1 for none): a journal
// behind a link may live there, and a copy would take its place.
StoreStatus checkNoOriginalThere(const std::string& directory, int storeFd, int journalFd);

// EEXIST when something (a dangling link included) has the name `path`, EISDIR when a
// directory has it, which no copy can replace; 0 when nothing has.
StoreStatus checkNameFree(const std::string& path);

// One file of a backup, built whole in a scratch file of its own in the backup's
// directory (see scratch_names.h) before it takes its name there, so the name holds the
// old copy or the new one, never a part. Until commit() succeeds, destroying it removes
// the scratch file; while it exists, the signals that end the program wait (see
// DeferredSignals), and a copy interrupted by one of them stops and is removed.
class BackupFile {
public:
    BackupFile() = default;
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;
    ~BackupFile();

    // Makes the scratch file in `directory` for the copy that is to be named `name`
    // there, with the permission bits of the file open on `fromFd`, so that a private
    // register gives a private backup.
    StoreStatus create(const std::string& directory, const char* name, int fromFd);
    // Copies every byte of the file open on `fromFd`, from its start to its end as it is
    // now: a torn last record or journal line is copied as it is.
    StoreStatus copyFrom(int fromFd);
    // Syncs the copy.
    StoreStatus sync();
    // Gives the synced copy its name. With `replace`, a file of that name is replaced in
    // one rename; without, the name is taken only if nothing has it (EEXIST).
    StoreStatus commit(bool replace);
    // Takes a copy given its name without replacing anything off that name again, when
    // the name still names it: the backup it belongs to could not be completed.
    void withdraw();
    // The bytes copied.
    off_t size() const { return copied_; }

private:
    DeferredSignals deferred_;  // declared first, so it goes last
    StoreFile file_;
    std::string scratch_;
    std::string target_;
    BlockWriter writer_;
    off_t copied_ = 0;
    bool created_ = false;
    bool named_ = false;  // the copy took its name, and replaced nothing
};
