// An import builds the whole new register beside the old one and renames it in: a
// scratch file holding a copy of the old records and then the imported ones, or, where
// there is no register yet, a new store made whole before it takes the store's name.
// So at every moment, a kill or a power cut included, the register is the old one or
// the whole new one, and there is nothing to recover afterwards. An append cut back on
// failure could not promise that: a kill leaves the half import in place.
//
// The input is read and checked whole before the register is locked, its records kept
// in a private file beside the register: an input that comes slowly (a terminal, or the
// export of this very register through a pipe) then keeps no other copy out.
#include "operations/import/register_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/import_staging.h"
#include "account/record_format.h"
#include "account/store.h"
#include "console/control_characters.h"
#include "console/program_identity.h"
#include "operations/import/csv_reader.h"
#include "operations/import/import_numbers.h"
#include "operations/import/import_rows.h"
#include "operations/journal_line.h"
#include "operations/reports/report_output.h"

namespace {

// The journal's lines are appended, and synced, in pieces of about this size, so that
// the memory stays flat.
constexpr std::size_t JOURNAL_BLOCK = std::size_t{4} * 1024 * 1024;
// More than any one journal line takes, so a block that is not yet full always has room
// for the next line.
constexpr std::size_t JOURNAL_LINE_ROOM = 4096;

// "PROGRAM: FILE:LINE: FIELD: what" on standard error, in one write; without a field,
// "PROGRAM: FILE:LINE: what".
void sayAt(const std::string& file, std::uint64_t line, const char* field,
           const std::string& what) {
    std::string text = std::string(PROGRAM_NAME) + ": " + quotedName(file) + ':' +
                       std::to_string(line) + ": ";
    if (field != nullptr) text.append(field).append(": ");
    text.append(what).push_back('\n');
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string recordCount(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

// Text on standard error that needs no memory, for when there is none.
void sayPlainly(const char* text) {
    const std::string_view name = PROGRAM_NAME;
    // Nothing is left to tell of a write to standard error that fails.
    if (::write(2, name.data(), name.size()) < 0) return;
    if (::write(2, text, std::strlen(text)) < 0) return;
}

// A problem of the register, or of the files beside it that the import makes there.
void complainAboutImport(const StoreStatus& status) {
    if (status.error == EINTR) {
        // A signal asked the program to end while the new register was being built: the
        // import is abandoned, and the program ends as the signal asks.
        std::cerr << PROGRAM_NAME << ": " << quotedName(storeFile()) << ": interrupted\n";
        return;
    }
    complainAboutStore(status);
}

// What reading the input found.
struct InputCheck {
    bool headerOk = false;
    std::uint64_t imported = 0;  // the good rows
    std::uint64_t badRows = 0;
    int readError = 0;
    StoreStatus stagingStatus;  // of the private file that keeps the good rows
};

// Reads the header and every row, reports each problem as it is found and hands the
// good rows to `staged` (null: they are only counted), until the first bad one.
InputCheck checkAndStageInput(const std::string& file, int inputFd, StagedRecords* staged,
                              ImportNumbers& numbers) {
    InputCheck check;
    CsvReader reader(inputFd);
    CsvRecord row;
    std::vector<RowProblem> problems;
    const bool hasHeader = reader.next(row);
    if (reader.error() == 0) checkHeader(hasHeader ? &row : nullptr, problems);
    for (const RowProblem& problem : problems) sayAt(file, 1, problem.field, problem.what);
    check.headerOk = reader.error() == 0 && problems.empty();
    Account ac;
    while (check.headerOk && reader.next(row)) {
        problems.clear();
        readAccountRow(row, ac, problems);
        if (!problems.empty()) {
            for (const RowProblem& problem : problems)
                sayAt(file, row.line, problem.field, problem.what);
            ++check.badRows;
            continue;
        }
        numbers.add(ac.accountNo, row.line);
        ++check.imported;
        if (staged != nullptr && check.badRows == 0 && check.stagingStatus.ok()) {
            check.stagingStatus = staged->append(encodeNewRecord(ac));
        }
    }
    check.readError = reader.error();
    if (staged != nullptr && check.stagingStatus.ok()) check.stagingStatus = staged->finish();
    return check;
}

// Where the checked records go: into the scratch file that follows a copy of the old
// records, or into a new store when there is no register yet. Built and committed under
// the register's exclusive lock.
class ImportTarget {
public:
    explicit ImportTarget(int storeFd) : storeFd_(storeFd) {}

    // Makes the new register whole but for its commit: the old records, then the staged
    // ones.
    StoreStatus build(int stagedFd) {
        StoreStatus status = start();
        if (!status.ok()) return status;
        RecordScanner staged(stagedFd);
        const unsigned char* record = nullptr;
        while (status.ok() && staged.next(record)) {
            status = scratch_ ? scratch_->appendRecord(record) : fresh_->appendRecord(record);
        }
        return status.ok() ? staged.status() : status;
    }

    // Points `scan` at the imported records of the new register, once it is committed:
    // a new store may have moved to another file in its commit.
    void scanImported(RecordScanner& scan) const {
        scan.restart(scratch_ ? scratch_->fd() : fresh_->fd(), importedFrom_);
    }

    // The journal made ready for the lines of the import, so that nothing it needs
    // after the commit is still to be had.
    StoreStatus prepareJournal(JournalAppender& journal) {
        // The store whose owner and mode a new journal takes: the old one, still locked,
        // or the new one where there was none.
        return journal.prepare(scratch_ ? storeFd_ : fresh_->fd(), where_,
                               JOURNAL_BLOCK + JOURNAL_LINE_ROOM);
    }

    // Puts the new register in place and makes it durable. `inPlace`: it took the
    // register's place even though the result is a failure (its directory sync failed).
    StoreStatus commit(bool& inPlace) {
        inPlace = false;
        if (fresh_) {
            bool nameTaken = false;
            const StoreStatus status = fresh_->commit(nameTaken);
            // Another copy made the register meanwhile; this import stays out of it.
            return nameTaken ? StoreStatus{EEXIST} : status;
        }
        const StoreStatus status = scratch_->commit();
        if (!status.ok()) return status;
        inPlace = true;
        // Still under the old store's lock and the new one's: no other copy may change
        // the new register while a crash could yet bring the old one back.
        return syncDirectory(directory_);
    }

private:
    StoreStatus start() {
        if (storeFd_ < 0) {
            fresh_.emplace();
            return fresh_->create(Writeback::Early);
        }
        StoreStatus status = locateLockedStore(storeFd_, where_);
        // Opened before the rename, so that no lack of descriptors can keep the new
        // register from being confirmed once it is in place.
        if (status.ok()) {
            directory_ = openDirectory(where_.directory);
            status = directory_.openStatus();
        }
        struct stat st {};
        if (status.ok() && ::fstat(storeFd_, &st) != 0) status = lastError();
        if (status.ok()) status = scratch_.emplace().create(storeFd_, where_, Writeback::Early);
        // The new records go after the last whole one, over a torn tail.
        importedFrom_ = wholeRecordsEnd(st.st_size);
        if (status.ok()) status = scratch_->copyPrefix(storeFd_, importedFrom_);
        return status;
    }

    int storeFd_;
    off_t importedFrom_ = 0;  // where the imported records start in the new register
    StoreLocation where_;
    StoreFile directory_;  // the new register's directory, synced after the rename
    std::optional<ScratchFile> scratch_;
    std::optional<NewStore> fresh_;
};

// The file's own descriptor, or standard input's for "-".
StoreFile openInput(const std::string& file) {
    if (file == "-") return StoreFile(::fcntl(0, F_DUPFD_CLOEXEC, 3));
    return StoreFile(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
}

// Why an import could not write the register `where` names (`exists`: there is one), or
// success when it could: the register itself, and the directory its new one is made in.
StoreStatus whyNotWritable(const StoreLocation& where, bool exists) {
    if (exists && ::faccessat(AT_FDCWD, where.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return lastError();
    }
    if (::faccessat(AT_FDCWD, where.directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return lastError();
    }
    return {};
}

// The rows whose number is already in the register or on an earlier row: each one a
// problem counted in `refused`, or, when duplicates are allowed, a warning.
StoreStatus checkNumbers(const std::string& file, ImportNumbers& numbers, int storeFd,
                         ScanLock lock, bool allowDuplicates, std::uint64_t& refused) {
    refused = 0;
    const StoreStatus status = numbers.warn(storeFd, lock,
                                            [&](std::uint64_t line, const std::string& what) {
                                                if (allowDuplicates) {
                                                    sayAt(file, line, "number", "warning: " + what);
                                                    return;
                                                }
                                                sayAt(file, line, "number", what);
                                                ++refused;
                                            });
    if (status.ok() && refused > 0) {
        std::cerr << PROGRAM_NAME << ": " << quotedName(file)
                  << ": numbers already held (use --duplicates to import such rows as further "
                     "records)\n";
    }
    return status;
}

// The checks alone, touching no file: the register is read for the warnings as a report
// reads it, locking each block read.
ExitStatus dryRun(const std::string& file, int inputFd, bool allowDuplicates) {
    ImportNumbers numbers;
    const InputCheck check = checkAndStageInput(file, inputFd, nullptr, numbers);
    if (check.readError != 0) {
        complainAboutFile(file, StoreStatus{check.readError});
        return ExitStatus::Failed;
    }
    if (!check.headerOk) return ExitStatus::Failed;
    const StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store, MissingStore::Allowed)) return ExitStatus::Failed;
    if (store.isOpen()) unlockStore(store.fd());
    std::uint64_t refused = 0;
    const StoreStatus scan = checkNumbers(file, numbers, store.fd(), ScanLock::EachRead,
                                          allowDuplicates, refused);
    if (!scan.ok()) {
        complainAboutStore(scan);
        return ExitStatus::Failed;
    }
    if (check.badRows > 0 || refused > 0) return ExitStatus::Failed;
    StoreLocation where;
    StoreStatus writable = locateStore(where);
    if (writable.ok()) writable = whyNotWritable(where, store.isOpen());
    if (!writable.ok()) {
        std::cerr << PROGRAM_NAME << ": would import " << recordCount(check.imported) << ", but "
                  << quotedName(storeFile()) << " cannot be written: " << writable.reason() << '\n';
        return ExitStatus::Failed;
    }
    std::cout << "would import " << recordCount(check.imported) << '\n';
    return finishReport(ExitStatus::Done);
}

// What the import needs after its commit, all of it had before: so that nothing that
// follows can fail for want of memory.
struct AfterCommit {
    JournalAppender journal;
    std::string lineStart = journalLineStart();
    // The new register's imported records, read back in the block allocated here.
    RecordScanner imported = RecordScanner(-1);
    std::string success;
};

// Appends the journal's "import" line of every imported record, read back from the new
// register while it and the old one are still locked. Needs no memory beyond what
// `after` holds; `journaled` counts the records whose lines are in the journal.
StoreStatus journalImported(AfterCommit& after, std::uint64_t& journaled) {
    JournalAppender& journal = after.journal;
    std::string& lines = journal.lines();
    std::uint64_t inLines = 0;
    const unsigned char* record = nullptr;
    while (after.imported.next(record)) {
        appendJournalLine(lines, after.lineStart, {ChangeKind::Import, decodeAccount(record)});
        ++inLines;
        if (lines.size() < JOURNAL_BLOCK) continue;
        const StoreStatus status = journal.append();
        if (!status.ok()) return status;
        journaled += inLines;
        inLines = 0;
    }
    if (!after.imported.status().ok()) return after.imported.status();
    if (inLines == 0) return {};
    const StoreStatus status = journal.append();
    if (status.ok()) journaled += inLines;
    return status;
}

// From the commit on the import is done, and is said to be: whatever fails afterwards
// (the journal, memory, standard output) is a warning, since importing again would bring
// every record in twice.
ExitStatus reportCommitted(AfterCommit& after, std::uint64_t imported) {
    // A signal that asks the program to end from here on is taken as handled: ended by
    // it, the import would look failed, and a retry would bring its records in twice.
    DeferredSignals::holdUntilExit();
    std::uint64_t journaled = 0;
    StoreStatus journalStatus;
    try {
        // Under the locks, once the new register is durable: every journal line is then
        // a record the register holds.
        journalStatus = journalImported(after, journaled);
    } catch (const std::bad_alloc&) {
        journalStatus = StoreStatus{ENOMEM};
    } catch (...) {
        journalStatus = StoreStatus{EIO};
    }
    try {
        errno = 0;  // so a failed write's reason is the one given
        std::cout << after.success;
        std::cout.flush();
        if (!std::cout) {
            const StoreStatus why{errno != 0 ? errno : EIO};
            std::cerr << PROGRAM_NAME << ": write error: " << why.reason()
                      << " (the import is done)\n";
        }
        if (!journalStatus.ok()) {
            std::cerr << PROGRAM_NAME << ": the import is not in the journal: " << journaled
                      << " of the " << imported << (imported == 1 ? " record" : " records")
                      << " reached it: " << journalStatus.reason() << '\n';
        }
    } catch (...) {
        sayPlainly(": the import is done, but its messages cannot be given\n");
    }
    return ExitStatus::Done;
}

ExitStatus importFile(const std::string& file, int inputFd, bool allowDuplicates) {
    // The records wait beside the register, on its file system, while the input is read.
    StoreLocation where;
    if (!locateStore(where).ok()) where = StoreLocation{};
    StagedRecords staged;
    StoreStatus status = staged.create(where.directory);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    ImportNumbers numbers;
    const InputCheck check = checkAndStageInput(file, inputFd, &staged, numbers);
    if (check.readError != 0) {
        complainAboutFile(file, StoreStatus{check.readError});
        return ExitStatus::Failed;
    }
    if (!check.headerOk) return ExitStatus::Failed;
    if (check.badRows > 0) {
        // Nothing is imported, so the register is only read, for the warnings.
        const StoreFile store = openStore(StoreAccess::Read);
        if (store.isOpen()) unlockStore(store.fd());
        std::uint64_t refused = 0;
        if (store.isOpen() || store.openStatus().error == ENOENT) {
            (void)checkNumbers(file, numbers, store.fd(), ScanLock::EachRead, allowDuplicates,
                               refused);
        }
        return ExitStatus::Failed;
    }
    if (!check.stagingStatus.ok()) {
        complainAboutImport(check.stagingStatus);
        return ExitStatus::Failed;
    }
    // Exclusive until the new register is durable and journaled: a change another copy
    // made to the old register meanwhile would be lost with it. The input is all read,
    // so this is a short wait, and the operator's whole file is worth a longer one than
    // a menu choice.
    StoreFile store = openStoreForWriting(FORM_WAIT);
    if (!storeUsableOrComplain(store, MissingStore::Allowed)) return ExitStatus::Failed;
    std::uint64_t refused = 0;
    status = checkNumbers(file, numbers, store.fd(), ScanLock::Held, allowDuplicates, refused);
    if (!status.ok()) {
        complainAboutStore(status);
        return ExitStatus::Failed;
    }
    if (refused > 0) return ExitStatus::Failed;
    if (check.imported == 0) {
        // The header alone: nothing to build, and no register is made.
        std::cout << "imported 0 records\n";
        return finishReport(ExitStatus::Done);
    }
    AfterCommit after;
    after.success = "imported " + recordCount(check.imported) + "\n";
    ImportTarget target(store.fd());
    status = target.build(staged.fd());
    if (status.ok()) status = target.prepareJournal(after.journal);
    if (!status.ok()) {
        complainAboutImport(status);
        return ExitStatus::Failed;
    }
    bool inPlace = false;
    status = target.commit(inPlace);
    if (!status.ok()) {
        if (inPlace) {
            std::cerr << PROGRAM_NAME << ": " << quotedName(storeFile()) << ": imported "
                      << recordCount(check.imported)
                      << ", but not confirmed on disk: " << status.reason() << '\n';
        } else {
            complainAboutImport(status);
        }
        return ExitStatus::Failed;
    }
    target.scanImported(after.imported);
    return reportCommitted(after, check.imported);
}

}  // namespace

ExitStatus importRegisterCsv(const std::string& file, bool dryRunOnly, bool allowDuplicates) {
    // Memory that runs out before the commit ends the program from main, with the files
    // made so far gone with the stack; reportCommitted never lets it pass after.
    const StoreFile input = openInput(file);
    if (!input.isOpen()) {
        complainAboutFile(file, input.openStatus());
        return ExitStatus::Failed;
    }
    return dryRunOnly ? dryRun(file, input.fd(), allowDuplicates)
                      : importFile(file, input.fd(), allowDuplicates);
}
