// An import builds the whole new register beside the old one and renames it in: a
// scratch file holding a copy of the old records and then the imported ones, or, where
// there is no register yet, a new store made whole before it takes the store's name.
// So at every moment, a kill or a power cut included, the register is the old one or
// the whole new one, and there is nothing to recover afterwards. An append cut back on
// failure could not promise that: a kill leaves the half import in place.
#include "operations/register_import.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "account/record_format.h"
#include "account/store.h"
#include "console/program_identity.h"
#include "operations/csv_reader.h"
#include "operations/import_numbers.h"
#include "operations/import_rows.h"
#include "operations/journal_line.h"
#include "operations/report_output.h"

namespace {

constexpr int IMPORT_FAILURE_STATUS = 1;

// The journal's lines are appended, and synced, in pieces of about this size, so that
// the memory stays flat.
constexpr std::size_t JOURNAL_BLOCK = std::size_t{4} * 1024 * 1024;

// "PROGRAM: FILE:LINE: FIELD: what" on standard error, in one write.
void sayAt(const std::string& file, std::uint64_t line, const char* field,
           const std::string& what) {
    const std::string text = std::string(PROGRAM_NAME) + ": " + file + ':' + std::to_string(line) +
                             ": " + field + ": " + what + '\n';
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string recordCount(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

// Where the checked records go: nowhere on a dry run; otherwise, from the first one on,
// into the scratch file that follows a copy of the old records, or into a new store
// when there is no register yet. Dropped at the first bad row, so nothing is written
// for a file that will not be imported.
class ImportTarget {
public:
    ImportTarget(int storeFd, bool dryRun) : storeFd_(storeFd), writing_(!dryRun) {}

    StoreStatus append(const Account& ac) {
        if (!writing_) return {};
        if (!started_) {
            started_ = true;
            const StoreStatus status = start();
            if (!status.ok()) return status;
        }
        const RecordBytes record = encodeNewRecord(ac);
        return scratch_ ? scratch_->appendRecord(record.data())
                        : fresh_->appendRecord(record.data());
    }

    void abandon() {
        writing_ = false;
        scratch_.reset();
        fresh_.reset();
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
        if (!scratch_) return {};
        const StoreStatus status = scratch_->commit();
        if (!status.ok()) return status;
        inPlace = true;
        // Still under the old store's lock and the new one's: no other copy may change
        // the new register while a crash could yet bring the old one back.
        return syncDirectory(where_.directory);
    }

    // Appends the journal's "import" line of every imported record, read back in blocks
    // from the new register, while it and the old one are still locked.
    StoreStatus journal() {
        if (!scratch_ && !fresh_) return {};
        const int newFd = scratch_ ? scratch_->fd() : fresh_->fd();
        // The store whose owner and mode a new journal takes: the old one, still locked,
        // or the new one where there was none.
        const int lockedFd = scratch_ ? storeFd_ : newFd;
        const std::string start = journalLineStart();
        std::string lines;
        std::vector<unsigned char> block(BLOCK_SIZE);
        for (off_t offset = importedFrom_;;) {
            const ssize_t n = readAt(newFd, block.data(), block.size(), offset);
            if (n < 0) return lastError();
            const auto whole = static_cast<std::size_t>(n) -
                               static_cast<std::size_t>(n) % RECORD_SIZE;
            if (whole == 0) break;
            for (std::size_t at = 0; at < whole; at += RECORD_SIZE) {
                putJournalLine(lines, start, {"import", decodeAccount(block.data() + at)});
            }
            offset += static_cast<off_t>(whole);
            if (lines.size() >= JOURNAL_BLOCK) {
                const StoreStatus status = appendToJournal(lockedFd, where_, lines);
                if (!status.ok()) return status;
                lines.clear();
            }
        }
        return lines.empty() ? StoreStatus{} : appendToJournal(lockedFd, where_, lines);
    }

private:
    StoreStatus start() {
        if (storeFd_ < 0) {
            fresh_.emplace();
            return fresh_->create(Writeback::Early);
        }
        StoreStatus status = locateLockedStore(storeFd_, where_);
        struct stat st {};
        if (status.ok() && ::fstat(storeFd_, &st) != 0) status = lastError();
        if (status.ok()) status = scratch_.emplace().create(storeFd_, where_, Writeback::Early);
        // The new records go after the last whole one, over a torn tail.
        importedFrom_ = wholeRecordsEnd(st.st_size);
        if (status.ok()) status = scratch_->copyPrefix(storeFd_, importedFrom_);
        return status;
    }

    int storeFd_;
    bool writing_;
    bool started_ = false;
    off_t importedFrom_ = 0;  // where the imported records start in the new register
    StoreLocation where_;
    std::optional<ScratchFile> scratch_;
    std::optional<NewStore> fresh_;
};

// The rows of the file after its header, checked, each good one handed to the target.
struct ImportPass {
    std::uint64_t imported = 0;
    std::uint64_t badRows = 0;
    StoreStatus storeStatus;
};

ImportPass checkRows(const std::string& file, CsvReader& reader, ImportTarget& target,
                     ImportNumbers& numbers) {
    ImportPass pass;
    CsvRecord row;
    std::vector<RowProblem> problems;
    Account ac;
    while (reader.next(row)) {
        problems.clear();
        checkRow(row, ac, problems);
        if (!problems.empty()) {
            for (const RowProblem& problem : problems)
                sayAt(file, row.line, problem.field, problem.what);
            if (pass.badRows++ == 0) target.abandon();
            continue;
        }
        numbers.add(ac.accountNo, row.line);
        ++pass.imported;
        pass.storeStatus = target.append(ac);
        if (!pass.storeStatus.ok()) break;
    }
    return pass;
}

// The file's own descriptor, or standard input's for "-".
StoreFile openInput(const std::string& file) {
    if (file == "-") return StoreFile(::fcntl(0, F_DUPFD_CLOEXEC, 3));
    return StoreFile(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace

int importRegisterCsv(const std::string& file, bool dryRun) {
    const StoreFile input = openInput(file);
    if (!input.isOpen()) {
        complainAboutFile(file, input.openStatus());
        return IMPORT_FAILURE_STATUS;
    }
    // Exclusive from before the first row is read until the new register is durable: a
    // change another copy made to the old register meanwhile would be lost with it. A dry
    // run changes nothing, so it keeps no lock while it reads the file, and reads the
    // register for the warnings as a report does, locking each block read.
    StoreFile store = openStore(dryRun ? StoreAccess::Read : StoreAccess::Replace);
    if (!store.isOpen() && store.openStatus().error != ENOENT) {
        complainAboutStore(store.openStatus());
        return IMPORT_FAILURE_STATUS;
    }
    if (dryRun && store.isOpen()) unlockStore(store.fd());
    CsvReader reader(input.fd());
    CsvRecord header;
    std::vector<RowProblem> problems;
    const bool hasHeader = reader.next(header);
    if (reader.error() == 0) checkHeader(hasHeader ? &header : nullptr, problems);
    for (const RowProblem& problem : problems) sayAt(file, 1, problem.field, problem.what);
    ImportTarget target(store.fd(), dryRun);
    ImportNumbers numbers;
    ImportPass pass;
    if (reader.error() == 0 && problems.empty()) pass = checkRows(file, reader, target, numbers);
    if (reader.error() != 0) {
        complainAboutFile(file, StoreStatus{reader.error()});
        return IMPORT_FAILURE_STATUS;
    }
    if (!pass.storeStatus.ok()) {
        complainAboutStore(pass.storeStatus);
        return IMPORT_FAILURE_STATUS;
    }
    if (!problems.empty()) return IMPORT_FAILURE_STATUS;
    const StoreStatus scan = numbers.warn(store.fd(), dryRun ? ScanLock::EachRead : ScanLock::Held,
                                          [&](std::uint64_t line, const std::string& what) {
                                              sayAt(file, line, "number", "warning: " + what);
                                          });
    if (!scan.ok()) {
        complainAboutStore(scan);
        return IMPORT_FAILURE_STATUS;
    }
    if (pass.badRows > 0) return IMPORT_FAILURE_STATUS;
    if (dryRun) {
        std::cout << "would import " << recordCount(pass.imported) << '\n';
        return finishReport(0);
    }
    bool inPlace = false;
    const StoreStatus status = target.commit(inPlace);
    if (!status.ok()) {
        if (inPlace) {
            std::cerr << PROGRAM_NAME << ": " << STORE_FILE << ": imported "
                      << recordCount(pass.imported)
                      << ", but not confirmed on disk: " << status.reason() << '\n';
        } else {
            complainAboutStore(status);
        }
        return IMPORT_FAILURE_STATUS;
    }
    // Under the locks, once the new register is durable: every journal line is then a
    // record the register holds.
    const StoreStatus journaled = target.journal();
    store.close();
    std::cout << "imported " << recordCount(pass.imported) << '\n';
    // The import stands, and is said to be done: imported again, it would be there twice.
    if (!journaled.ok()) {
        std::cerr << PROGRAM_NAME << ": the import is not in the journal: " << journaled.reason()
                  << '\n';
    }
    return finishReport(0);
}
