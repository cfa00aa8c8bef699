#include "operations/reports/register_backup.h"

#include <cerrno>
#include <iostream>
#include <span>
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

// One file of the backup: the register's or the journal's copy, and where it goes.
struct BackupPart {
    std::string name;
    std::string path;
    BackupFile copy;
    bool wanted = true;
};

// Finds where the register open on `store` is, opens the register's journal, if it has
// one, into `journal`, and checks that `directory` may hold the copies.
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

// Says why `part` failed, and gives the status to end with.
ExitStatus failed(const BackupPart& part, const StoreStatus& status) {
    complainAboutFile(part.path, status);
    return ExitStatus::Failed;
}

// Syncs the copies, gives them their names and syncs the directory: both synced before
// either takes its name, so a failure replaces nothing.
ExitStatus putInPlace(std::span<BackupPart> parts, const std::string& directory, bool replace) {
    for (BackupPart& part : parts) {
        const StoreStatus status = part.wanted ? part.copy.sync() : StoreStatus{};
        if (!status.ok()) return failed(part, status);
    }
    for (BackupPart& part : parts) {
        const StoreStatus status = part.wanted ? part.copy.commit(replace) : StoreStatus{};
        if (status.ok()) continue;
        // A journal's copy that found its name taken meanwhile: without --force, the
        // register's copy goes again rather than stand beside another journal.
        if (!replace) parts.front().copy.withdraw();
        return failed(part, status);
    }
    const StoreStatus status = syncDirectory(directory);
    if (!status.ok()) {
        complainAboutFile(directory, status);
        return ExitStatus::Failed;
    }
    return ExitStatus::Done;
}

std::string whatWasWritten(const BackupPart& store, const BackupPart& journal,
                           const std::string& directory) {
    const off_t records = store.copy.size() / static_cast<off_t>(RECORD_SIZE);
    std::string said = "backup: " + store.name + " (" + counted(records, "record", "records") + ")";
    if (journal.wanted) {
        said += " and " + journal.name + " (" + counted(journal.copy.size(), "byte", "bytes") + ")";
    }
    said += " written to " + directory;
    if (!journal.wanted) said += "; the register has no journal";
    return said + '\n';
}

}  // namespace

ExitStatus backupRegister(const std::string& directory, bool replace) {
    // The shared lock the reports take, held until both files are copied: a change
    // writes the register and then its journal under the exclusive lock, so the copies
    // hold both of its parts or neither.
    StoreFile store = openStore(StoreAccess::Read);
    StoreFile journal;
    if (!openOriginals(directory, store, journal)) return ExitStatus::Failed;
    BackupPart parts[] = {
        {backupStoreName(), {}, {}, true},
        {backupJournalName(), {}, {}, journal.isOpen()},
    };
    for (BackupPart& part : parts) part.path = backupPath(directory, part.name.c_str());
    for (const BackupPart& part : parts) {
        if (!nameMayBeTaken(part.path, replace, part.wanted)) return ExitStatus::Failed;
    }
    const int originals[] = {store.fd(), journal.fd()};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        BackupPart& part = parts[i];
        if (!part.wanted) continue;
        StoreStatus status = part.copy.create(directory, part.name.c_str(), originals[i]);
        if (status.ok()) status = part.copy.copyFrom(originals[i]);
        if (!status.ok()) return failed(part, status);
    }
    // The copies are made: the other copies of the program may go on while they go to
    // the disk.
    store.close();
    const ExitStatus status = putInPlace(parts, directory, replace);
    if (status != ExitStatus::Done) return status;
    (void)writeReportBlock(whatWasWritten(parts[0], parts[1], directory));
    // A signal that asked the program to end while the copies were made is taken as
    // handled: ended by it, the backup would look failed, and a retry without --force
    // would be refused by the copies it made.
    DeferredSignals::discardPending();
    return finishReport(ExitStatus::Done);
}
