// An open descriptor on one of the register's files, and the few careful I/O steps the
// store is built from. Every step tells its caller whether it worked.
#pragma once

#include <sys/stat.h>

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "account/store_status.h"

// Reads and copies go in blocks of this size.
inline constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;

// An open descriptor, closed when it goes out of scope. Closing it also drops any lock
// taken on it.
class StoreFile {
public:
    StoreFile() = default;
    // Takes open()'s result as it comes: when it is -1, errno is kept as the reason.
    explicit StoreFile(int fd);
    static StoreFile failed(StoreStatus why);
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    StoreFile(StoreFile&& other) noexcept;
    StoreFile& operator=(StoreFile&& other) noexcept;
    ~StoreFile();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Why the file is not open: the failed open's errno, or the program's own outcome.
    // 0 while open.
    StoreStatus openStatus() const { return why_; }
    StoreStatus close();

private:
    int fd_ = -1;
    StoreStatus why_;
};

// Opens `path` without waiting for anything, and refuses it unless it is a regular file:
// opening a FIFO for reading would wait for a writer forever. NOT_REGULAR_FILE, or EISDIR
// for a directory.
StoreFile openRegularFile(const char* path, int flags);

// Whether two statuses are of one file: the same device and inode, whatever the names.
bool sameFile(const struct stat& a, const struct stat& b);
// The same for two open descriptors; false when either cannot be looked at.
bool sameFile(int a, int b);

// errno as a status; EIO when a call failed without saying why.
StoreStatus lastError();

// Writes all of `data` at `offset`, going on after short writes.
StoreStatus writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset);

// pread, tried again when a signal interrupted it.
ssize_t readAt(int fd, unsigned char* data, std::size_t size, off_t offset);

// fsync. A failed one is never retried by the caller: after one, the kernel may already
// have dropped the dirty pages, and a second call could report success for data that
// is gone.
StoreStatus syncFile(int fd);

// Creates a new file named `directory`/`prefix`XXXXXX, where XXXXXX is chosen so that no
// other file has the name, open for reading and writing, and sets `name` to its path.
StoreFile createUniqueFile(const std::string& directory, const std::string& prefix,
                           std::string& name);
