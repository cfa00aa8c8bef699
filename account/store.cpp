#include "account/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;
static_assert(BLOCK_SIZE % RECORD_SIZE == 0);

StoreStatus lastError() { return StoreStatus{errno != 0 ? errno : EIO}; }

// Writes all of `data` at `offset`, going on after short writes.
StoreStatus writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return StoreStatus{EIO};
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return {};
}

ssize_t readAt(int fd, unsigned char* data, std::size_t size, off_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, data, size, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

// A failed fsync is never retried: after one, the kernel may already have dropped the
// dirty pages, and a second call could report success for data that is gone.
StoreStatus syncFile(int fd) { return ::fsync(fd) == 0 ? StoreStatus{} : lastError(); }

off_t wholeRecordsEnd(off_t size) { return size - size % static_cast<off_t>(RECORD_SIZE); }

using Clock = std::chrono::steady_clock;

// Long enough for the other copy's file work to end, far too short to wait for its
// operator's typing.
constexpr Clock::duration SHORT_WAIT = std::chrono::seconds(1);
// An operator who has filled in a whole form is worth a longer wait before it is lost.
constexpr Clock::duration FORM_WAIT = std::chrono::seconds(5);
constexpr Clock::duration RETRY_PAUSE = std::chrono::milliseconds(10);

// Takes the flock `operation` without ever blocking in the kernel, trying again until
// `deadline`. The deadline is read before each try, so a try always follows the last
// pause: a copy that was held up past its deadline still gets the lock if it is free.
StoreStatus lockUntil(int fd, int operation, Clock::time_point deadline) {
    for (;;) {
        const bool lastTry = Clock::now() >= deadline;
        if (::flock(fd, operation | LOCK_NB) == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return lastError();
        if (lastTry) return StoreStatus{STORE_BUSY};
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

// Whether "account.dat" still names the file open on `fd`. A close in the other copy may
// have renamed a new store into place (or a failed first append removed it) while this
// copy waited for the lock, and a lock on a file that is no longer the store guards
// nothing. Anything but a regular file (a directory, say) is no store at all: reading it
// would make an empty register of it.
StoreStatus checkStillNamed(int fd, bool& named) {
    struct stat locked {};
    struct stat current {};
    if (::fstat(fd, &locked) != 0) return lastError();
    if (!S_ISREG(locked.st_mode)) return StoreStatus{S_ISDIR(locked.st_mode) ? EISDIR : EINVAL};
    if (::stat(STORE_FILE, &current) != 0) {
        if (errno != ENOENT) return lastError();
        named = false;
        return {};
    }
    named = locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
    return {};
}

// Opens the store with `openFile`, locks it, and opens it again for as long as the locked
// file turns out to have been replaced meanwhile.
template <typename OpenFile>
StoreFile openLocked(OpenFile openFile, int operation, Clock::duration patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    for (int reopened = 0;; ++reopened) {
        StoreFile file = openFile();
        if (!file.isOpen()) return file;
        StoreStatus status = lockUntil(file.fd(), operation, deadline);
        bool named = false;
        if (status.ok()) status = checkStillNamed(file.fd(), named);
        if (!status.ok()) return StoreFile::failed(status);
        if (named) return file;
        // The store that replaced this one always gets a try, even past the deadline; one
        // replaced again and again means the other copy is busy with it.
        if (reopened > 0 && Clock::now() >= deadline) {
            return StoreFile::failed(StoreStatus{STORE_BUSY});
        }
    }
}

}  // namespace

const char* StoreStatus::reason() const {
    if (busy()) return "the register is in use by another copy of the program";
    return std::strerror(error);
}

StoreFile::StoreFile(int fd) : fd_(fd), why_{fd < 0 ? (errno != 0 ? errno : EIO) : 0} {}

StoreFile StoreFile::failed(StoreStatus why) {
    StoreFile file;
    file.why_ = why.ok() ? StoreStatus{EIO} : why;
    return file;
}

StoreFile::StoreFile(StoreFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), why_(other.why_) {}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        why_ = other.why_;
    }
    return *this;
}

StoreFile::~StoreFile() { close(); }

StoreStatus StoreFile::close() {
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    // The descriptor is released even when close reports an error; retrying is unsafe.
    return ::close(fd) == 0 ? StoreStatus{} : lastError();
}

StoreFile openStore(StoreAccess access) {
    const int flags = (access == StoreAccess::Update ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    const int operation = access == StoreAccess::Read ? LOCK_SH : LOCK_EX;
    return openLocked([flags] { return StoreFile(::open(STORE_FILE, flags)); }, operation,
                      SHORT_WAIT);
}

const char* openFailureMessage(StoreStatus why) {
    return why.busy() ? STORE_IN_USE : FILE_OPEN_FAILURE;
}

RecordScanner::RecordScanner(int fd) : fd_(fd), block_(BLOCK_SIZE) {}

bool RecordScanner::refill() {
    if (atEnd_) return false;
    // Keep the unread piece of a record at the front and read behind it.
    const std::size_t kept = end_ - begin_;
    std::memmove(block_.data(), block_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    while (end_ < RECORD_SIZE) {
        const ssize_t n = readAt(fd_, block_.data() + end_, block_.size() - end_, fileOffset_);
        if (n < 0) {
            status_ = lastError();
            atEnd_ = true;
            return false;
        }
        if (n == 0) {
            atEnd_ = true;  // a piece shorter than a record is never a record
            return false;
        }
        end_ += static_cast<std::size_t>(n);
        fileOffset_ += n;
    }
    return true;
}

namespace {

// Writes the record after the last whole record of a store this call holds locked. A
// store that `created` says this call made holds nothing else and goes again on failure.
StoreStatus appendToStore(StoreFile& outFile, const RecordBytes& record, bool created) {
    struct stat st {};
    if (::fstat(outFile.fd(), &st) != 0) {
        const StoreStatus status = lastError();
        if (created) (void)::unlink(STORE_FILE);
        return status;
    }
    // A torn tail is what a cut-short write left; the new record takes its place.
    const off_t end = wholeRecordsEnd(st.st_size);

    StoreStatus status = writeAllAt(outFile.fd(), record.data(), record.size(), end);
    if (status.ok()) status = syncFile(outFile.fd());
    // A store that held no record may have been created a moment ago, by this copy or by
    // the other one, and its name is durable only once the directory is synced.
    if (status.ok() && end == 0) status = syncStoreDirectory();
    if (!status.ok()) {
        // Cut off whatever the failed write or sync may have left behind. The lock makes
        // sure the name still refers to this file and that no other copy wrote to it.
        (void)::ftruncate(outFile.fd(), end);
        if (created && end == 0) (void)::unlink(STORE_FILE);
        return status;
    }
    // The record is on disk once the sync succeeded; a failing close cannot undo that.
    (void)outFile.close();
    return {};
}

// Where the file system has no unnamed files: the store is created empty under its name,
// then written like any other.
StoreStatus createNamedStore(const RecordBytes& record, bool& nameTaken) {
    StoreFile outFile(::open(STORE_FILE, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!outFile.isOpen()) {
        nameTaken = outFile.openStatus().error == EEXIST;
        return outFile.openStatus();
    }
    if (::flock(outFile.fd(), LOCK_EX | LOCK_NB) != 0) {
        // The other copy opened the new store first and has it now.
        nameTaken = errno == EWOULDBLOCK;
        return lastError();
    }
    return appendToStore(outFile, record, true);
}

// Makes the store with its first record. The record is written and synced in an unnamed
// file that then takes the store's name in one step, so a kill at any moment leaves no
// store or a whole one. `nameTaken`: another copy made the store meanwhile.
StoreStatus createStore(const RecordBytes& record, bool& nameTaken) {
    nameTaken = false;
    StoreFile outFile(::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!outFile.isOpen()) {
        const int error = outFile.openStatus().error;
        if (error == EOPNOTSUPP || error == EISDIR) return createNamedStore(record, nameTaken);
        return outFile.openStatus();
    }
    // Locked before it has a name: no other copy may change the new store until its
    // name is durable, since a failed directory sync takes the name back.
    if (::flock(outFile.fd(), LOCK_EX | LOCK_NB) != 0) return lastError();
    StoreStatus status = writeAllAt(outFile.fd(), record.data(), record.size(), 0);
    if (status.ok()) status = syncFile(outFile.fd());
    if (!status.ok()) return status;
    const std::string unnamed = "/proc/self/fd/" + std::to_string(outFile.fd());
    if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, STORE_FILE, AT_SYMLINK_FOLLOW) != 0) {
        nameTaken = errno == EEXIST;
        return lastError();
    }
    status = syncStoreDirectory();
    if (!status.ok()) (void)::unlink(STORE_FILE);
    return status;
}

}  // namespace

StoreStatus appendRecord(const RecordBytes& record) {
    // Two rounds cover the other copy creating the store between this one's look and its
    // own creation; a third finding the name taken means it names nothing openable.
    for (int round = 0; round < 3; ++round) {
        StoreFile outFile = openLocked(
            [] { return StoreFile(::open(STORE_FILE, O_RDWR | O_CLOEXEC)); }, LOCK_EX, FORM_WAIT);
        if (outFile.isOpen()) return appendToStore(outFile, record, false);
        if (outFile.openStatus().error != ENOENT) return outFile.openStatus();
        bool nameTaken = false;
        const StoreStatus status = createStore(record, nameTaken);
        if (!nameTaken) return status;
    }
    // "account.dat" exists but cannot be opened: a symbolic link to nowhere, for one.
    return StoreStatus{ENOENT};
}

StoreStatus rewriteRecord(int fd, off_t offset, const RecordBytes& updated,
                          const RecordBytes& original) {
    StoreStatus status = writeAllAt(fd, updated.data(), updated.size(), offset);
    if (status.ok()) status = syncFile(fd);
    if (!status.ok()) {
        // Best effort: the old bytes go back so a later read sees the old record. Their
        // durability is not claimed, so no second sync is trusted.
        (void)writeAllAt(fd, original.data(), original.size(), offset);
    }
    return status;
}

ScratchFile::~ScratchFile() {
    if (created_) {
        file_.close();
        ::unlink(SCRATCH_FILE);
    }
}

StoreStatus ScratchFile::create(int storeFd) {
    struct stat st {};
    if (::fstat(storeFd, &st) != 0) return lastError();
    // unlink removes a symbolic link itself, never what it points to.
    if (::unlink(SCRATCH_FILE) != 0 && errno != ENOENT) return lastError();
    const mode_t mode = st.st_mode & 07777;
    file_ = StoreFile(
        ::open(SCRATCH_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file_.isOpen()) return file_.openStatus();
    created_ = true;
    // The umask may have narrowed the mode; the replacement keeps the store's own bits.
    if (::fchmod(file_.fd(), mode) != 0) return lastError();
    // Nobody else can hold a lock on a file just made; this one becomes the store's lock
    // the moment the rename puts it in place.
    if (::flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) return lastError();
    buffer_.reserve(BLOCK_SIZE);
    return {};
}

StoreStatus ScratchFile::write(const unsigned char* data, std::size_t size) {
    if (buffer_.size() + size > BLOCK_SIZE) {
        StoreStatus status = flush();
        if (!status.ok()) return status;
    }
    if (size >= BLOCK_SIZE) {
        const StoreStatus status = writeAllAt(file_.fd(), data, size, written_);
        if (status.ok()) written_ += static_cast<off_t>(size);
        return status;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return {};
}

StoreStatus ScratchFile::flush() {
    const StoreStatus status = writeAllAt(file_.fd(), buffer_.data(), buffer_.size(), written_);
    if (status.ok()) written_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
    return status;
}

StoreStatus ScratchFile::copyPrefix(int storeFd, off_t length) {
    std::vector<unsigned char> block(BLOCK_SIZE);
    off_t offset = 0;
    while (offset < length) {
        const auto want = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(block.size()), length - offset));
        const ssize_t n = readAt(storeFd, block.data(), want, offset);
        if (n < 0) return lastError();
        if (n == 0) return StoreStatus{EIO};  // the store shrank under us
        StoreStatus status = write(block.data(), static_cast<std::size_t>(n));
        if (!status.ok()) return status;
        offset += n;
    }
    return {};
}

StoreStatus ScratchFile::appendRecord(const unsigned char* record) {
    return write(record, RECORD_SIZE);
}

StoreStatus ScratchFile::commit() {
    StoreStatus status = flush();
    if (status.ok()) status = syncFile(file_.fd());
    if (!status.ok()) return status;
    // One rename replaces the store atomically: at every moment there is a whole
    // "account.dat", the old one or the new one.
    if (std::rename(SCRATCH_FILE, STORE_FILE) != 0) return lastError();
    created_ = false;
    return {};
}

StoreStatus syncStoreDirectory() {
    StoreFile dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen()) return lastError();
    StoreStatus status = syncFile(dir.fd());
    if (status.ok()) status = dir.close();
    return status;
}
