// Status, owner, mode and extended attributes (ACLs among them) of watched files.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fault_injector/fault_injector.h"

using namespace fault_injector;

namespace {

// Serves stat and lstat with one instantiation, and stat64 and lstat64 with another, so the real
// function is looked up on each call. A static pointer would be shared within an instantiation: if
// stat came first, lstat would then call the real stat and follow links.
template <typename Stat>
int statByName(const char* name, const char* path, Stat* st) {
    using Function = int (*)(const char*, Stat*);
    const auto function = real<Function>(name);
    if (!watchedName(path)) return function(path, st);
    // A skipped call returns -1, because nothing has filled in st and a success would have the
    // caller read whatever was there before.
    return watchedCall(STAT, -1, [&] { return function(path, st); });
}

template <typename Stat>
int statAt(const char* name, int dirfd, const char* path, Stat* st, int flags) {
    using Function = int (*)(int, const char*, Stat*, int);
    const auto function = real<Function>(name);
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself, so it belongs to the
    // FSTAT count. For example, "" with that flag counts as FSTAT, while "account.dat" with flags
    // 0 counts as STAT. The null test comes first so that *path is not read through a null
    // pointer.
    const bool byFd = path != nullptr && *path == '\0' && (flags & AT_EMPTY_PATH) != 0;
    if (!watchedAt(dirfd, path, flags)) return function(dirfd, path, st, flags);
    return watchedCall(byFd ? FSTAT : STAT, -1, [&] { return function(dirfd, path, st, flags); });
}

// Depends on the descriptor having been marked by watch() when it was opened; no name is looked at
// here.
template <typename Stat>
int statFd(const char* name, int fd, Stat* st) {
    using Function = int (*)(int, Stat*);
    const auto function = real<Function>(name);
    if (!watchedFd(fd)) return function(fd, st);
    return watchedCall(FSTAT, -1, [&] { return function(fd, st); });
}

}  // namespace

extern "C" {

// The string picks the real function, so in each of these wrappers it must be the wrapper's own
// name. The four forms by name share one STAT count: a stat followed by an lstat on watched paths
// are calls 1 and 2.
int stat(const char* path, struct stat* st) { return statByName("stat", path, st); }
int stat64(const char* path, struct stat64* st) { return statByName("stat64", path, st); }
int lstat(const char* path, struct stat* st) { return statByName("lstat", path, st); }
int lstat64(const char* path, struct stat64* st) { return statByName("lstat64", path, st); }
int fstat(int fd, struct stat* st) { return statFd("fstat", fd, st); }
int fstat64(int fd, struct stat64* st) { return statFd("fstat64", fd, st); }

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    return statAt("fstatat", dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    return statAt("fstatat64", dirfd, path, st, flags);
}

// Kept apart from statAt because its arguments come in another order and include a mask. It sorts
// calls into FSTAT and STAT by the same test, so a program that uses statx instead of fstatat is
// counted alike.
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
    using Statx = int (*)(int, const char*, int, unsigned int, struct statx*);
    static const auto realStatx = real<Statx>("statx");
    const bool byFd = path != nullptr && *path == '\0' && (flags & AT_EMPTY_PATH) != 0;
    if (!watchedAt(dirfd, path, flags)) return realStatx(dirfd, path, flags, mask, st);
    return watchedCall(byFd ? FSTAT : STAT, -1,
                       [&] { return realStatx(dirfd, path, flags, mask, st); });
}

int fchmod(int fd, mode_t mode) {
    using Chmod = int (*)(int, mode_t);
    static const auto realChmod = real<Chmod>("fchmod");
    if (!watchedFd(fd)) return realChmod(fd, mode);
    // A skipped change reports 0 while the file keeps its old mode, so the program goes on as if
    // it had worked. The form of watchedCall without a traced argument is used, so mode, owner and
    // attribute changes leave no trace line.
    return watchedCall(FCHMOD, 0, [&] { return realChmod(fd, mode); });
}

// Counts together with fchmod: an fchmod followed by an fchmodat, both watched, are calls 1 and 2
// of FCHMOD.
int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    using ChmodAt = int (*)(int, const char*, mode_t, int);
    static const auto realChmodAt = real<ChmodAt>("fchmodat");
    if (!watchedAt(dirfd, path, flags)) return realChmodAt(dirfd, path, mode, flags);
    return watchedCall(FCHMOD, 0, [&] { return realChmodAt(dirfd, path, mode, flags); });
}

// Flags of 0 follow a symbolic link, as chmod does. The real call made is fchmodat.
int chmod(const char* path, mode_t mode) { return fchmodat(AT_FDCWD, path, mode, 0); }

int fchown(int fd, uid_t owner, gid_t group) {
    using Chown = int (*)(int, uid_t, gid_t);
    static const auto realChown = real<Chown>("fchown");
    if (!watchedFd(fd)) return realChown(fd, owner, group);
    return watchedCall(FCHOWN, 0, [&] { return realChown(fd, owner, group); });
}

// Watched by path, or by descriptor when AT_EMPTY_PATH is given, and counted with fchown under
// FCHOWN.
int fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) {
    using ChownAt = int (*)(int, const char*, uid_t, gid_t, int);
    static const auto realChownAt = real<ChownAt>("fchownat");
    if (!watchedAt(dirfd, path, flags)) return realChownAt(dirfd, path, owner, group, flags);
    return watchedCall(FCHOWN, 0, [&] { return realChownAt(dirfd, path, owner, group, flags); });
}

int chown(const char* path, uid_t owner, gid_t group) {
    return fchownat(AT_FDCWD, path, owner, group, 0);
}

// Differs from chown by this one flag, which makes the change apply to a symbolic link itself
// instead of its target.
int lchown(const char* path, uid_t owner, gid_t group) {
    return fchownat(AT_FDCWD, path, owner, group, AT_SYMLINK_NOFOLLOW);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    using Get = ssize_t (*)(int, const char*, void*, size_t);
    static const auto realGet = real<Get>("fgetxattr");
    if (!watchedFd(fd)) return realGet(fd, name, value, size);
    // The cast matters: watchedCall takes its result type from this argument, and a plain 0 would
    // make it int instead of the ssize_t that the real call returns. A skipped read returns 0,
    // which reads as an attribute with an empty value, whereas a failed one returns -1 with the
    // plan's errno.
    return watchedCall(GETXATTR, static_cast<ssize_t>(0),
                       [&] { return realGet(fd, name, value, size); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    using Set = int (*)(int, const char*, const void*, size_t, int);
    static const auto realSet = real<Set>("fsetxattr");
    if (!watchedFd(fd)) return realSet(fd, name, value, size, flags);
    return watchedCall(SETXATTR, 0, [&] { return realSet(fd, name, value, size, flags); });
}

// Shares the SETXATTR count with the setters, so setting, removing and setting again on a watched
// descriptor are calls 1, 2 and 3. A fault meant for the removal must therefore allow for the sets
// before it.
int fremovexattr(int fd, const char* name) {
    using Remove = int (*)(int, const char*);
    static const auto realRemove = real<Remove>("fremovexattr");
    if (!watchedFd(fd)) return realRemove(fd, name);
    return watchedCall(SETXATTR, 0, [&] { return realRemove(fd, name); });
}

// The forms by path test the name, and the form by descriptor tests the mark left at open, yet all
// feed the one GETXATTR count.
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    using Get = ssize_t (*)(const char*, const char*, void*, size_t);
    static const auto realGet = real<Get>("getxattr");
    if (!watchedName(path)) return realGet(path, name, value, size);
    return watchedCall(GETXATTR, static_cast<ssize_t>(0),
                       [&] { return realGet(path, name, value, size); });
}

// Reads the attribute of a symbolic link itself, so it needs its own real function rather than a
// call to getxattr.
ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
    using Get = ssize_t (*)(const char*, const char*, void*, size_t);
    static const auto realGet = real<Get>("lgetxattr");
    if (!watchedName(path)) return realGet(path, name, value, size);
    return watchedCall(GETXATTR, static_cast<ssize_t>(0),
                       [&] { return realGet(path, name, value, size); });
}

int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    using Set = int (*)(const char*, const char*, const void*, size_t, int);
    static const auto realSet = real<Set>("setxattr");
    if (!watchedName(path)) return realSet(path, name, value, size, flags);
    return watchedCall(SETXATTR, 0, [&] { return realSet(path, name, value, size, flags); });
}

// Like setxattr in its count and skipped result, but it acts on a symbolic link itself and not on
// its target.
int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    using Set = int (*)(const char*, const char*, const void*, size_t, int);
    static const auto realSet = real<Set>("lsetxattr");
    if (!watchedName(path)) return realSet(path, name, value, size, flags);
    return watchedCall(SETXATTR, 0, [&] { return realSet(path, name, value, size, flags); });
}

}  // extern "C"
