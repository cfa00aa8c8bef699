#include "account/store_create.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "account/journal.h"
#include "account/scratch_names.h"
#include "account/store_location.h"

namespace {

// The name under /proc by which an unnamed file open on `fd` can be linked.
std::string unnamedFilePath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Why the store's name could not be taken: `error` from the call that tried. A symbolic
// link that leads nowhere takes the name, but what is missing is its target.
StoreStatus nameNotTaken(int error, bool& nameTaken) {
    struct stat link {};
    struct stat target {};
    if (error == EEXIST && ::lstat(storeFile(), &link) == 0 && S_ISLNK(link.st_mode) &&
        ::stat(storeFile(), &target) != 0 && errno == ENOENT) {
        return StoreStatus{ENOENT};
    }
    nameTaken = error == EEXIST;
    return StoreStatus{error != 0 ? error : EIO};
}

// The store's name is in place; it lasts once the directory is synced, and goes again
// when that fails.
StoreStatus confirmName() {
    const StoreStatus status = syncDirectory(storeNameDirectory());
    if (!status.ok()) (void)::unlink(storeFile());
    return status;
}

}  // namespace

// Where there are no unnamed files, or no /proc to name one: a file that no other copy
// knows, given the bits an ordinary creation would give the store.
StoreStatus NewStore::createPrivateFile() {
    std::string name;
    file_ = createScratchFile(storeNameDirectory(), name);
    if (!file_.isOpen()) return file_.openStatus();
    name_ = name;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(file_.fd(), 0666 & ~mask) == 0 ? StoreStatus{} : lastError();
}

StoreStatus NewStore::create(Writeback writeback) {
    file_ = StoreFile(::open(storeNameDirectory().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    // Without /proc the unnamed file cannot be named; commit() then moves its records.
    if (!file_.isOpen()) {
        const int error = file_.openStatus().error;
        if (error != EOPNOTSUPP && error != EISDIR) return file_.openStatus();
        const StoreStatus status = createPrivateFile();
        if (!status.ok()) return status;
    }
    // No other copy may change the new store until its name is durable, since a failed
    // directory sync takes the name back.
    if (::flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) return lastError();
    writer_.attach(file_.fd(), writeback);
    return {};
}

// The file's private name given up for the store's, unless another copy made a store
// meanwhile.
StoreStatus NewStore::renamePrivateFile(bool& nameTaken) {
    const char* name = name_.c_str();
    bool named = ::renameat2(AT_FDCWD, name, AT_FDCWD, storeFile(), RENAME_NOREPLACE) == 0;
    // A file system without renameat2's flags still makes a new link atomically.
    if (!named && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) &&
        ::link(name, storeFile()) == 0) {
        (void)::unlink(name);
        named = true;
    }
    if (!named) return nameNotTaken(errno, nameTaken);
    tookStoreName();
    return {};
}

// The unnamed file could not be named (no /proc after all): its records go to a privately
// named file, synced, which is then renamed into place.
StoreStatus NewStore::moveToPrivateFile() {
    const StoreFile unnamed = std::move(file_);
    StoreStatus status = createPrivateFile();
    if (status.ok() && ::flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) status = lastError();
    std::vector<unsigned char> block(BLOCK_SIZE);
    for (off_t offset = 0; status.ok();) {
        const ssize_t n = readAt(unnamed.fd(), block.data(), block.size(), offset);
        if (n <= 0) {
            if (n < 0) status = lastError();
            break;
        }
        status = writeAllAt(file_.fd(), block.data(), static_cast<std::size_t>(n), offset);
        offset += n;
    }
    return status.ok() ? syncFile(file_.fd()) : status;
}

// Puts the file in the store's place unless another copy made a store meanwhile.
StoreStatus NewStore::renameIntoPlace(bool& nameTaken) {
    if (!name_.empty()) return renamePrivateFile(nameTaken);
    if (::linkat(AT_FDCWD, unnamedFilePath(file_.fd()).c_str(), AT_FDCWD, storeFile(),
                 AT_SYMLINK_FOLLOW) == 0) {
        return {};
    }
    if (errno != ENOENT) return nameNotTaken(errno, nameTaken);
    const StoreStatus status = moveToPrivateFile();
    return status.ok() ? renamePrivateFile(nameTaken) : status;
}

StoreStatus NewStore::commit(bool& nameTaken, const AfterChange& afterChange) {
    nameTaken = false;
    StoreStatus status = syncRecords();
    if (status.ok()) status = renameIntoPlace(nameTaken);
    if (status.ok()) status = confirmName();
    if (status.ok() && afterChange) afterChange(file_.fd());
    return status;
}

StoreStatus createStore(const RecordBytes& record, bool& nameTaken, JournalAppender& journal,
                        StoreStatus& journaled) {
    nameTaken = false;
    NewStore store;
    StoreStatus status = store.create();
    if (status.ok()) status = store.appendRecord(record.data());
    // The new store is the name itself, in its directory: there was none, not even a link.
    if (status.ok()) status = journal.prepare(store.fd(), StoreLocation{}, journal.lines().size());
    if (status.ok()) {
        status = store.commit(nameTaken, [&](int) { journaled = journal.append(); });
    }
    return status;
}
