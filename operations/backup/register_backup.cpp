#include "operations/backup/register_backup.h"

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "account/record_format.h"
#include "account/store.h"
#include "console/control_characters.h"
#include "console/program_identity.h"
#include "operations/journal_line.h"
#include "operations/reports/report_output.h"

namespace {

std::string counted(off_t count, const char* one, const char* many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// Finds where the register open on `store` is, opens the register's journal, if it has
// one, into `journal`, and checks that `directory` may be the backup.
bool openOriginals(const std::string& directory, StoreFile& store, StoreFile& journal) {
    StoreLocation where;
    if (!store.isOpen()) {
        complainAboutUnopenedStore(store.openStatus());
        return false;
    }
    StoreStatus status = locateLockedStore(store.fd(), where);
    if (!status.ok()) {
        complainAboutStore(status);
        return false;
    }
    status = checkBackupDirectory(directory, where);
    if (!status.ok()) {
        complainAboutFile(directory, status);
        return false;
    }
    journal = openJournal(where);
    if (journal.isOpen() && sameFile(journal.fd(), store.fd())) {
        journal = StoreFile::failed(StoreStatus{JOURNAL_IS_STORE});
    }
    if (!journal.isOpen() && journal.openStatus().error != ENOENT) {
        complainAboutFile(journalPath(where), journal.openStatus());
        return false;
    }
    status = checkNoOriginalThere(directory, store.fd(), journal.isOpen() ? journal.fd() : -1);
    if (!status.ok()) {
        complainAboutFile(directory, status);
        return false;
    }
    return true;
}

// The names `names`, as a list in parentheses: the first few, and how many others.
std::string listed(const std::vector<std::string>& names) {
    constexpr std::size_t SHOWN = 3;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i) {
        list += (i == 0 ? "" : ", ") + quotedName(names[i]);
    }
    if (names.size() > SHOWN) list += " and " + std::to_string(names.size() - SHOWN) + " others";
    return "(" + list + ")";
}

// Whether the backup may take the name `directory`, which holds `target`; says why not.
bool mayTakeName(const std::string& directory, const BackupTarget& target, bool replace) {
    if (!target.status.ok()) {
        complainAboutFile(directory, target.status);
        return false;
    }
    switch (target.kind) {
    case BackupTarget::Kind::Missing:
    case BackupTarget::Kind::Empty:
        return true;
    case BackupTarget::Kind::Backup:
        if (replace) return true;
        complainAbout(quotedName(directory), "a backup is there already " + listed(target.names) +
                                                 "; --force replaces it");
        return false;
    case BackupTarget::Kind::Other:
        break;
    }
    complainAbout(quotedName(directory), "holds files that are not a backup's " +
                                             listed(target.names) +
                                             "; a backup needs a directory of its own");
    return false;
}

// Says why the copy `name` could not be made: an interruption stops the backup, which
// then leaves nothing.
void complainAboutCopy(const std::string& directory, const std::string& name,
                       const StoreStatus& status) {
    if (status.error == EINTR) {
        complainAbout(quotedName(directory), "interrupted; no backup made");
    } else {
        complainAbout(quotedName(directory),
                      "copying " + quotedName(name) + ": " + status.reason() + "; no backup made");
    }
}

std::string whatWasWritten(off_t storeSize, bool withJournal, off_t journalSize,
                           const std::string& directory) {
    const off_t records = storeSize / static_cast<off_t>(RECORD_SIZE);
    std::string said = "backup: " + quotedName(backupStoreName()) + " (" +
                       counted(records, "record", "records") + ")";
    if (withJournal) {
        said += " and " + quotedName(backupJournalName()) + " (" +
                counted(journalSize, "byte", "bytes") + ")";
    }
    said += " written to " + quotedName(directory);
    if (!withJournal) said += "; the register has no journal";
    return said + '\n';
}

// Once the pair has its name: the line that says so, and a warning for what did not go
// as it should. Done unless the sync that makes the name durable failed.
ExitStatus tellBackupMade(const std::string& said, const std::string& directory,
                          const StoreStatus& confirmed) {
    // A signal that asks the program to end from here on is taken as handled: ended by
    // it, the backup would look failed, and a retry without --force would be refused by
    // the backup it made.
    DeferredSignals::holdUntilExit();
    (void)writeReportBlock(said);
    const StoreStatus output = flushReport();
    if (!output.ok()) {
        std::cerr << PROGRAM_NAME << ": write error: " << output.reason()
                  << " (the backup is made)\n";
    }
    if (confirmed.ok()) return ExitStatus::Done;
    complainAbout(
        quotedName(directory),
        std::string("the backup is made but not confirmed on disk: ") + confirmed.reason());
    return ExitStatus::Failed;
}

}  // namespace

ExitStatus backupRegister(const std::string& directory, bool replace) {
    // The shared lock the reports take, held until both files are copied: a change
    // writes the register and then its journal under the exclusive lock, so the copies
    // hold both of its parts or neither.
    StoreFile store = openStore(StoreAccess::Read);
    StoreFile journal;
    if (!openOriginals(directory, store, journal)) return ExitStatus::Failed;
    const BackupTarget target = inspectBackupTarget(directory);
    if (!mayTakeName(directory, target, replace)) return ExitStatus::Failed;
    BackupDirectory backup;
    StoreStatus status = backup.create(directory, store.fd());
    if (!status.ok()) {
        complainAboutCopy(directory, backupStoreName(), status);
        return ExitStatus::Failed;
    }
    off_t storeSize = 0;
    off_t journalSize = 0;
    status = backup.addCopy(backupStoreName(), store.fd(), storeSize);
    if (!status.ok()) {
        complainAboutCopy(directory, backupStoreName(), status);
        return ExitStatus::Failed;
    }
    if (journal.isOpen()) {
        status = backup.addCopy(backupJournalName(), journal.fd(), journalSize);
        if (!status.ok()) {
            complainAboutCopy(directory, backupJournalName(), status);
            return ExitStatus::Failed;
        }
    }
    // The copies are made: the other copies of the program may go on while they go to
    // the disk.
    const std::string said = whatWasWritten(storeSize, journal.isOpen(), journalSize, directory);
    store.close();
    journal.close();
    bool named = false;
    status = backup.commit(target, replace, named);
    if (!named) {
        complainAbout(quotedName(directory), std::string(status.reason()) + "; no backup made");
        return ExitStatus::Failed;
    }
    return tellBackupMade(said, directory, status);
}
