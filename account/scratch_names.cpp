#include "account/scratch_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

constexpr std::size_t RANDOM_PART = 6;  // the XXXXXX that mkostemp fills in
// The mark a scratch file carries from right after it is locked until just before it
// takes the register's name: a file of the user's that happens to have a scratch file's
// name carries none, and is never removed. Where the file system keeps no such marks,
// a leftover is never removed either.
constexpr const char* SCRATCH_MARK = "user.tallykeep.scratch";
// A cleaner can take a new file for a leftover only in the moment before its lock is
// taken; so many misses in a row mean something else is wrong.
constexpr int ATTEMPTS = 100;

std::string pathIn(const std::string& directory, std::string_view name) {
    return directory == "." ? std::string(name) : directory + "/" + std::string(name);
}

int lockWaiting(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

struct CloseDirectory {
    void operator()(DIR* dir) const { (void)::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

// Calls `leftover` for each scratch file in `directory` that no live copy holds, while
// holding it with `lock` (LOCK_EX or LOCK_SH), with the directory's descriptor, its
// name and its status.
template <typename Leftover>
void forEachLeftover(const std::string& directory, int lock, Leftover leftover) {
    const Directory dir(::opendir(directory.c_str()));
    if (!dir) return;
    const int dirFd = ::dirfd(dir.get());
    for (const dirent* entry = ::readdir(dir.get()); entry != nullptr;
         entry = ::readdir(dir.get())) {
        const char* const name = entry->d_name;
        if (!isScratchName(name)) continue;
        // Never a link followed, never a FIFO waited on. Over NFS an exclusive lock needs
        // the file open for writing.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        StoreFile file(::openat(dirFd, name, (lock == LOCK_EX ? O_RDWR : O_RDONLY) | flags));
        if (!file.isOpen() && file.openStatus().error == EACCES) {
            file = StoreFile(::openat(dirFd, name, O_RDONLY | flags));
        }
        struct stat held {};
        struct stat named {};
        if (!file.isOpen() || ::fstat(file.fd(), &held) != 0 || !S_ISREG(held.st_mode) ||
            held.st_nlink != 1 || ::flock(file.fd(), lock | LOCK_NB) != 0 ||
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(held, named) ||
            ::fgetxattr(file.fd(), SCRATCH_MARK, nullptr, 0) < 0) {
            continue;
        }
        leftover(dirFd, name, held);
    }
}

}  // namespace

bool isScratchName(std::string_view name) {
    if (name.size() != SCRATCH_PREFIX.size() + RANDOM_PART || !name.starts_with(SCRATCH_PREFIX)) {
        return false;
    }
    return std::all_of(
        name.begin() + static_cast<std::ptrdiff_t>(SCRATCH_PREFIX.size()), name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
}

std::string randomPart() {
    constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[RANDOM_PART] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // no random source: the attempts below find a free name all the same
        }
        got += static_cast<std::size_t>(n);
    }
    std::string part(RANDOM_PART, 'A');
    for (std::size_t i = 0; i < RANDOM_PART; ++i) part[i] = ALPHABET[bytes[i] % ALPHABET.size()];
    return part;
}

namespace {

bool cannotBeUnnamed(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == ENOTSUP || error == ENOENT;
}

// A scratch file that has a name only once it is locked and marked, so that no kill can
// leave one the next close could not tell for the program's: made unnamed, then linked
// under a name of its own. EOPNOTSUPP: the file system has no unnamed files or marks, or
// there is no /proc to link one through.
StoreFile createLinkedScratchFile(const std::string& directory, std::string& path) {
    StoreFile file(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file.isOpen()) {
        return cannotBeUnnamed(file.openStatus().error) ? StoreFile::failed(StoreStatus{EOPNOTSUPP})
                                                        : std::move(file);
    }
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) return StoreFile::failed(lastError());
    if (::fsetxattr(file.fd(), SCRATCH_MARK, "", 0, 0) != 0) {
        return StoreFile::failed(StoreStatus{cannotBeUnnamed(errno) ? EOPNOTSUPP : errno});
    }
    const std::string unnamed = "/proc/self/fd/" + std::to_string(file.fd());
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        path = pathIn(directory, std::string(SCRATCH_PREFIX) + randomPart());
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return file;
        }
        if (errno != EEXIST) {
            return StoreFile::failed(StoreStatus{errno == ENOENT ? EOPNOTSUPP : errno});
        }
    }
    return StoreFile::failed(StoreStatus{EEXIST});
}

}  // namespace

StoreFile createScratchFile(const std::string& directory, std::string& path) {
    removeLeftoverScratchFiles(directory);
    StoreFile linked = createLinkedScratchFile(directory, path);
    if (linked.isOpen() || linked.openStatus().error != EOPNOTSUPP) return linked;
    // Named first and marked once locked: a kill in between leaves a file the next close
    // cannot tell for the program's, which stays, never read.
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        StoreFile file = createUniqueFile(directory, std::string(SCRATCH_PREFIX), path);
        if (!file.isOpen()) return file;
        // Until this lock is held, a cleaner may take the file for a leftover; once it
        // is, the name is checked to be still this file's.
        struct stat made {};
        struct stat named {};
        if (lockWaiting(file.fd(), LOCK_EX) != 0 || ::fstat(file.fd(), &made) != 0) {
            const StoreStatus why = lastError();
            (void)::unlink(path.c_str());
            return StoreFile::failed(why);
        }
        if (::lstat(path.c_str(), &named) == 0) {
            if (sameFile(made, named)) {
                (void)::fsetxattr(file.fd(), SCRATCH_MARK, "", 0, 0);
                return file;
            }
        } else if (errno != ENOENT) {
            const StoreStatus why = lastError();
            (void)::unlink(path.c_str());
            return StoreFile::failed(why);
        }
        // A cleaner removed it meanwhile: another name.
    }
    return StoreFile::failed(StoreStatus{EEXIST});
}

void unmarkScratchFile(int fd) { (void)::fremovexattr(fd, SCRATCH_MARK); }

void removeLeftoverScratchFiles(const std::string& directory) {
    forEachLeftover(directory, LOCK_EX, [](int dirFd, const char* name, const struct stat&) {
        (void)::unlinkat(dirFd, name, 0);
    });
}

std::vector<LeftoverScratchFile> findLeftoverScratchFiles(const std::string& directory) {
    std::vector<LeftoverScratchFile> found;
    forEachLeftover(directory, LOCK_SH, [&](int, const char* name, const struct stat& st) {
        found.push_back({pathIn(directory, name), st.st_size});
    });
    std::sort(
        found.begin(), found.end(),
        [](const LeftoverScratchFile& a, const LeftoverScratchFile& b) { return a.path < b.path; });
    return found;
}
