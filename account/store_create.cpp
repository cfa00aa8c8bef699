#include "account/store_create.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "account/deferred_signals.h"
#include "account/store_file.h"
#include "account/store_location.h"

namespace {

// Writes the record into the new, still unnamed or privately named file and syncs it.
// It is locked first: no other copy may change the new store until its name is durable,
// since a failed directory sync takes the name back.
StoreStatus fillNewStore(int fd, const RecordBytes& record) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return lastError();
    const StoreStatus status = writeAllAt(fd, record.data(), record.size(), 0);
    return status.ok() ? syncFile(fd) : status;
}

// The store's name is in place; it lasts once the directory is synced, and goes again
// when that fails.
StoreStatus confirmName() {
    const StoreStatus status = syncDirectory(".");
    if (!status.ok()) (void)::unlink(STORE_FILE);
    return status;
}

// Puts `name` in the store's place unless another copy made a store meanwhile.
StoreStatus renameIntoPlace(const std::string& name, bool& nameTaken) {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, STORE_FILE, RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // A file system without renameat2's flags still makes a new link atomically.
        if (::link(name.c_str(), STORE_FILE) == 0) {
            (void)::unlink(name.c_str());
            return {};
        }
    }
    nameTaken = errno == EEXIST;
    return lastError();
}

// Where there are no unnamed files, or no /proc to name one: a file that no other copy
// knows, written, synced and then renamed into place. A kill before the rename leaves
// that file beside the store; it is never read.
StoreStatus createThroughPrivateFile(const RecordBytes& record, bool& nameTaken) {
    std::string name;
    StoreFile outFile = createUniqueFile(".", std::string("Temp-") + STORE_FILE + "-", name);
    if (!outFile.isOpen()) return outFile.openStatus();
    // The store gets the bits an ordinary creation would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    StoreStatus status = ::fchmod(outFile.fd(), 0666 & ~mask) == 0 ? StoreStatus{} : lastError();
    if (status.ok()) status = fillNewStore(outFile.fd(), record);
    if (status.ok()) status = renameIntoPlace(name, nameTaken);
    if (!status.ok()) {
        (void)::unlink(name.c_str());
        return status;
    }
    return confirmName();
}

}  // namespace

StoreStatus createStore(const RecordBytes& record, bool& nameTaken) {
    nameTaken = false;
    const DeferredSignals deferred;
    StoreFile outFile(::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!outFile.isOpen()) {
        const int error = outFile.openStatus().error;
        if (error == EOPNOTSUPP || error == EISDIR)
            return createThroughPrivateFile(record, nameTaken);
        return outFile.openStatus();
    }
    StoreStatus status = fillNewStore(outFile.fd(), record);
    if (!status.ok()) return status;
    const std::string unnamed = "/proc/self/fd/" + std::to_string(outFile.fd());
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, STORE_FILE, AT_SYMLINK_FOLLOW) != 0) {
        // Without /proc the unnamed file cannot be named; it goes when it is closed.
        if (errno == ENOENT) return createThroughPrivateFile(record, nameTaken);
        nameTaken = errno == EEXIST;
        return lastError();
    }
    return confirmName();
}
