#include "operations/reports/register_backup.h"

#include <cerrno>
#include <iostream>
#include <string>

#include "account/record_format.h"
#include "account/store.h"
#include "console/program_identity.h"
#include "operations/journal/journal_line.h"
#include "operations/reports/report_output.h"

namespace {

void complainWithHint(const std::string& path, const StoreStatus& status, const char* hint) {
    std::cerr << PROGRAM_NAME << ": " << path << ": " << status.reason() << "; " << hint << '\n';
}

// Whether the backup's copy may take the name `path`: nothing has it, or `replace` lets
// the copy replace what has it. A journal's copy that would replace a file while the
// register has no journal (`copying` false) would leave a backup whose journal belongs to
// another register, so that is refused, --force or not.
bool nameMayBeTaken(const std::string& path, bool replace, bool copying) {
    const StoreStatus status = checkNameFree(path);
    if (status.ok()) return true;
    if (status.error != EEXIST) {
        complainAboutFile(path, status);
    } else if (!copying) {
        complainWithHint(path, status, "the register has no journal to replace it");
    } else if (!replace) {
        complainWithHint(path, status, "--force replaces it");
    } else {
        return true;
    }
    return false;
}

std::string counted(off_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

}  // namespace

int backupRegister(const std::string& directory, bool replace) {
    // The shared lock the reports take, held until both files are copied: a change
    // writes the register and then its journal under the exclusive lock, so the copies
    // hold both of its parts or neither.
    StoreFile store = openStore(StoreAccess::Read);
    StoreLocation where;
    StoreStatus status = store.openStatus();
    if (status.ok()) status = locateLockedStore(store.fd(), where);
    if (!status.ok()) {
        complainAboutStore(status);
        return STORE_FAILURE_STATUS;
    }
    status = checkBackupDirectory(directory, where);
    if (!status.ok()) {
        complainAboutFile(directory, status);
        return STORE_FAILURE_STATUS;
    }
    const std::string journalName = journalPath(where);
    StoreFile journal = openJournal(where);
    if (journal.isOpen() && isTheStore(journal.fd(), store.fd())) {
        journal = StoreFile::failed(StoreStatus{JOURNAL_IS_STORE});
    }
    if (!journal.isOpen() && journal.openStatus().error != ENOENT) {
        complainAboutFile(journalName, journal.openStatus());
        return STORE_FAILURE_STATUS;
    }
    const std::string storeCopy = backupPath(directory, BACKUP_STORE_FILE);
    const std::string journalCopy = backupPath(directory, BACKUP_JOURNAL_FILE);
    if (!nameMayBeTaken(storeCopy, replace, true) ||
        !nameMayBeTaken(journalCopy, replace, journal.isOpen())) {
        return STORE_FAILURE_STATUS;
    }

    BackupFile storeBackup;
    BackupFile journalBackup;
    status = storeBackup.create(directory, BACKUP_STORE_FILE, store.fd());
    if (status.ok()) status = storeBackup.copyFrom(store.fd());
    if (!status.ok()) {
        complainAboutFile(storeCopy, status);
        return STORE_FAILURE_STATUS;
    }
    if (journal.isOpen()) {
        status = journalBackup.create(directory, BACKUP_JOURNAL_FILE, journal.fd());
        if (status.ok()) status = journalBackup.copyFrom(journal.fd());
        if (!status.ok()) {
            complainAboutFile(journalCopy, status);
            return STORE_FAILURE_STATUS;
        }
    }
    // The copies are made: the other copies of the program may go on while they go to
    // the disk.
    store.close();

    // Both synced before either takes its name, so a failure replaces nothing.
    status = storeBackup.sync();
    if (!status.ok()) {
        complainAboutFile(storeCopy, status);
        return STORE_FAILURE_STATUS;
    }
    if (journal.isOpen()) {
        status = journalBackup.sync();
        if (!status.ok()) {
            complainAboutFile(journalCopy, status);
            return STORE_FAILURE_STATUS;
        }
    }
    status = storeBackup.commit(replace);
    if (!status.ok()) {
        complainAboutFile(storeCopy, status);
        return STORE_FAILURE_STATUS;
    }
    if (journal.isOpen()) {
        status = journalBackup.commit(replace);
        if (!status.ok()) {
            complainAboutFile(journalCopy, status);
            return STORE_FAILURE_STATUS;
        }
    }
    status = syncDirectory(directory);
    if (!status.ok()) {
        complainAboutFile(directory, status);
        return STORE_FAILURE_STATUS;
    }

    std::string said = "backup: " + std::string(BACKUP_STORE_FILE) + " (" +
                       counted(storeBackup.size() / static_cast<off_t>(RECORD_SIZE), "record",
                               "records") +
                       ")";
    if (journal.isOpen()) {
        said += " and " + std::string(BACKUP_JOURNAL_FILE) + " (" +
                counted(journalBackup.size(), "byte", "bytes") + ")";
    }
    said += " written to " + directory;
    if (!journal.isOpen()) said += "; the register has no journal";
    said += '\n';
    (void)writeReportBlock(said);
    return finishReport(0);
}
