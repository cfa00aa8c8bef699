#include "operations/reports/report_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "account/record_format.h"
#include "console/control_characters.h"
#include "console/program_identity.h"

namespace {

// Why standard output first failed, kept from the failed write itself: what runs after
// it may change errno.
int outputError = 0;

void noteOutputFailure(int error) {
    if (outputError == 0) outputError = error != 0 ? error : EIO;
    std::cout.setstate(std::ios::badbit);
}

// Why a stream that failed elsewhere (a long text goes past its buffer straight to the
// write) could not write: a pipe nobody reads shows as an error condition, anything
// else has lost its reason.
int earlierFailure() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0 ? EPIPE : EIO;
}

// Flushes the stream, keeping the reason when its write fails.
bool flushStream() {
    if (outputError != 0) return false;
    if (!std::cout) {
        noteOutputFailure(earlierFailure());
        return false;
    }
    errno = 0;
    if (std::cout.flush()) return true;
    noteOutputFailure(errno);
    return false;
}

}  // namespace

void complainAboutStore(const StoreStatus& status) { complainAboutFile(storeFile(), status); }

void complainAboutFile(const std::string& name, const StoreStatus& status) {
    complainAbout(quotedName(name), status.reason());
}

void complainAbout(std::string_view what, std::string_view reason) {
    std::cerr << PROGRAM_NAME << ": " << what << ": " << reason << '\n';
}

void sayStoreNotOpened(const StoreStatus& why) {
    if (why.busy()) {
        std::cout << STORE_IN_USE;
        return;
    }
    std::cout.flush();
    complainAboutStore(why);
    std::cout << FILE_OPEN_FAILURE;
}

StoreFile openStoreOrSay(StoreAccess access) {
    StoreFile store = openStore(access);
    if (!store.isOpen()) sayStoreNotOpened(store.openStatus());
    return store;
}

void complainAboutUnopenedStore(const StoreStatus& why) {
    // A register that is not there yet is a newcomer's first sight of the program: the
    // system's "No such file or directory" would not say what to do. A missing directory
    // is another matter, which no first account mends.
    if (why.error != ENOENT || !storeDirectoryIsThere()) {
        complainAboutStore(why);
    } else if (storeIsTheDefault()) {
        std::cerr << PROGRAM_NAME << ": " << MISSING_DEFAULT_STORE << '\n';
    } else {
        complainAbout(storeFile(), MISSING_NAMED_STORE);
    }
}

bool storeUsableOrComplain(const StoreFile& store, MissingStore missing) {
    if (store.isOpen()) return true;
    if (missing == MissingStore::Allowed && store.openStatus().error == ENOENT) return true;
    complainAboutUnopenedStore(store.openStatus());
    return false;
}

bool writeReportBlock(std::string_view block) {
    if (!flushStream()) return false;
    while (!block.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            noteOutputFailure(n < 0 ? errno : EIO);
            return false;
        }
        block.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool writeFullBlock(std::string& rows) {
    if (rows.size() < OUTPUT_BLOCK) return true;
    if (!writeReportBlock(rows)) return false;
    rows.clear();
    return true;
}

StoreStatus flushReport() { return flushStream() ? StoreStatus{} : StoreStatus{outputError}; }

ExitStatus finishReport(ExitStatus status) {
    const StoreStatus output = flushReport();
    if (output.ok()) return status;
    if (output.error != EPIPE) {
        std::cerr << PROGRAM_NAME << ": write error: " << output.reason() << '\n';
    }
    return ExitStatus::Failed;
}

ExitStatus reportEveryRecord(std::string out, AppendRow append) {
    // A copy of the program that is changing the register keeps it locked; after a short
    // wait, that is reported as the reason it cannot be read.
    StoreFile store = openStore(StoreAccess::Read);
    if (!storeUsableOrComplain(store)) return ExitStatus::Failed;
    RecordScanner scan(store.fd(), ScanLock::EachRead);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        append(out, decodeAccount(record));
        // Once nobody reads the report, the rest of the register is not read either.
        if (!writeFullBlock(out)) return finishReport(ExitStatus::Done);
    }
    if (!writeReportBlock(out)) return finishReport(ExitStatus::Done);
    if (!scan.status().ok()) {
        complainAboutStore(scan.status());
        return finishReport(ExitStatus::Failed);
    }
    store.close();
    return finishReport(ExitStatus::Done);
}
