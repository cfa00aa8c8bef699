#include "account/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

StoreStatus writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return StoreStatus{EIO};
        data += n;
        size -= static_cast<std::size_t>(n);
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

}  // namespace

const char* StoreStatus::reason() const { return std::strerror(error); }

StoreFile::StoreFile(StoreFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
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
    const int flags = (access == StoreAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    return StoreFile(::open(STORE_FILE, flags));
}

RecordScanner::RecordScanner(int fd) : fd_(fd), block_(BLOCK_SIZE) {}

bool RecordScanner::refill() {
    // Keep the unread piece of a record at the front and read behind it.
    const std::size_t kept = end_ - begin_;
    std::memmove(block_.data(), block_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    while (end_ < RECORD_SIZE) {
        const ssize_t n = readAt(fd_, block_.data() + end_, block_.size() - end_, fileOffset_);
        if (n < 0) {
            status_ = lastError();
            return false;
        }
        if (n == 0) return false;  // a piece shorter than a record is never a record
        end_ += static_cast<std::size_t>(n);
        fileOffset_ += n;
    }
    return true;
}

bool RecordScanner::next(const unsigned char*& record) {
    if (atEnd_) return false;
    if (end_ - begin_ < RECORD_SIZE && !refill()) {
        atEnd_ = true;
        return false;
    }
    record = block_.data() + begin_;
    recordOffset_ = fileOffset_ - static_cast<off_t>(end_ - begin_);
    begin_ += RECORD_SIZE;
    return true;
}

StoreStatus appendRecord(const RecordBytes& record) {
    bool created = false;
    StoreFile outFile(::open(STORE_FILE, O_RDWR | O_CLOEXEC));
    if (!outFile.isOpen() && errno == ENOENT) {
        outFile = StoreFile(::open(STORE_FILE, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        created = outFile.isOpen();
    }
    if (!outFile.isOpen()) return lastError();

    struct stat st {};
    if (::fstat(outFile.fd(), &st) != 0) return lastError();
    // A torn tail is what a cut-short write left; the new record takes its place.
    const off_t end = wholeRecordsEnd(st.st_size);

    StoreStatus status = writeAllAt(outFile.fd(), record.data(), record.size(), end);
    if (status.ok()) status = syncFile(outFile.fd());
    if (status.ok() && created) status = syncStoreDirectory();
    if (!status.ok()) {
        // Cut off whatever the failed write or sync may have left behind; a store this
        // call created holds nothing and goes again.
        (void)::ftruncate(outFile.fd(), end);
        if (created) (void)::unlink(STORE_FILE);
        return status;
    }
    return outFile.close();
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
    if (!file_.isOpen()) return lastError();
    created_ = true;
    // The umask may have narrowed the mode; the replacement keeps the store's own bits.
    if (::fchmod(file_.fd(), mode) != 0) return lastError();
    buffer_.reserve(BLOCK_SIZE);
    return {};
}

StoreStatus ScratchFile::write(const unsigned char* data, std::size_t size) {
    if (buffer_.size() + size > BLOCK_SIZE) {
        StoreStatus status = flush();
        if (!status.ok()) return status;
    }
    if (size >= BLOCK_SIZE) return writeAll(file_.fd(), data, size);
    buffer_.insert(buffer_.end(), data, data + size);
    return {};
}

StoreStatus ScratchFile::flush() {
    StoreStatus status = writeAll(file_.fd(), buffer_.data(), buffer_.size());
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
    if (status.ok()) status = file_.close();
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
