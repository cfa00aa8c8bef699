/*
 * Owns file descriptors and turns system call results into StoreStatus values. A descriptor enters
 * a StoreFile straight from the call that made it, passes on by moves that leave -1 behind, and is
 * closed by whichever object holds it last. The free functions work on bare descriptors and read
 * errno right after a failing call, before another call can change it.
 */
#include "account/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && sameFile(first, second);
}

StoreStatus lastError() { return StoreStatus{errno != 0 ? errno : EIO}; }

StoreFile::StoreFile(int fd) : fd_(fd), why_{fd < 0 ? (errno != 0 ? errno : EIO) : 0} {}

StoreFile openRegularFile(const char* path, int flags) {
    StoreFile file(::open(path, flags | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) return file;
    struct stat st {};
    // The status is built before `file` is destroyed, so the close in its destructor cannot
    // overwrite the errno reported here.
    if (::fstat(file.fd(), &st) != 0) return StoreFile::failed(lastError());
    if (S_ISDIR(st.st_mode)) return StoreFile::failed(StoreStatus{EISDIR});
    if (!S_ISREG(st.st_mode)) return StoreFile::failed(StoreStatus{NOT_REGULAR_FILE});
    // O_NONBLOCK has no effect on a regular file, but the descriptor should not carry it;
    // O_APPEND stays when asked for: an append-only file refuses to lose it.
    if (::fcntl(file.fd(), F_SETFL, flags & O_APPEND) != 0) return StoreFile::failed(lastError());
    return file;
}

StoreFile StoreFile::failed(StoreStatus why) {
    StoreFile file;
    // An ok status becomes EIO, so a result made here cannot be closed and claim success at once.
    file.why_ = why.ok() ? StoreStatus{EIO} : why;
    return file;
}

StoreFile::StoreFile(StoreFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), why_(other.why_) {}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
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
    // Clearing fd_ first makes a second close(), or the destructor after it, do nothing rather
    // than close a number since reused.
    const int fd = std::exchange(fd_, -1);
    // The descriptor is released even when close reports an error; retrying is unsafe.
    return ::close(fd) == 0 ? StoreStatus{} : lastError();
}

StoreStatus writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        // No progress and no errno: going on would loop forever. A short write does go on: 60 of
        // 100 bytes written leaves 40 to write at offset + 60.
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
    // May be fewer bytes than asked for, or 0 at the end of the file; only an interrupted call is
    // repeated.
    return n;
}

StoreStatus syncFile(int fd) { return ::fsync(fd) == 0 ? StoreStatus{} : lastError(); }

StoreFile createUniqueFile(const std::string& directory, const std::string& prefix,
                           std::string& name) {
    // mkostemp writes the chosen letters over the X's in this string, so `name` ends up as the
    // real path.
    name = directory == "." ? prefix + "XXXXXX" : directory + "/" + prefix + "XXXXXX";
    return StoreFile(::mkostemp(name.data(), O_CLOEXEC));
}
