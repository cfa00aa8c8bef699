// Renames, links and removals of watched names.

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

// Runs once the rename has worked. tracing() is tested first, so an untraced run resolves no
// paths. Neither lookup follows a link at the last part, because a rename moves the link itself
// and not its target. If either end cannot be located, no line is written, rather than one with
// missing fields. Moving /d/a.tmp to /d/account.dat gives the fields rename, /d, a.tmp, /d,
// account.dat.
void traceRename(int fromDirFd, const char* from, int toDirFd, const char* to) {
    char fromDir[PATH_MAX];
    char fromBase[NAME_MAX + 1];
    char toDir[PATH_MAX];
    char toBase[NAME_MAX + 1];
    if (!tracing() || !locate(toDirFd, to, false, toDir, toBase) ||
        !locate(fromDirFd, from, false, fromDir, fromBase)) {
        return;
    }
    TraceLine("rename").add(fromDir).add(fromBase).add(toDir).add(toBase).end();
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    // RTLD_NEXT finds the definition that comes after this library, so the call does not come back
    // here. The static keeps the pointer after the first lookup.
    static const auto realRename = real<Rename>("rename");
    // One watched end is enough, so moving an unwatched file onto a watched name counts too.
    if (!watchedName(from) && !watchedName(to)) return realRename(from, to);
    // The 0 is what a skipped rename reports. watchedCall then returns before the lambdas run, so
    // the trace holds no rename that did not happen.
    return watchedCall(
        RENAME, 0, [&] { return realRename(from, to); },
        [&](int) { traceRename(AT_FDCWD, from, AT_FDCWD, to); });
}

int renameat2(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned int flags) {
    using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto realRenameAt2 = real<RenameAt2>("renameat2");
    if (!watchedName(from) && !watchedName(to)) {
        return realRenameAt2(fromDirFd, from, toDirFd, to, flags);
    }
    return watchedCall(
        RENAME, 0, [&] { return realRenameAt2(fromDirFd, from, toDirFd, to, flags); },
        [&](int) { traceRename(fromDirFd, from, toDirFd, to); });
}

// Counts once, inside renameat2, and the real call made is renameat2 as well.
int renameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
    return renameat2(fromDirFd, from, toDirFd, to, 0);
}

int linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
    using LinkAt = int (*)(int, const char*, int, const char*, int);
    static const auto realLinkAt = real<LinkAt>("linkat");
    if (!watchedAt(fromDirFd, from, flags) && !watchedName(to) && !watchedFd(fromDirFd)) {
        return realLinkAt(fromDirFd, from, toDirFd, to, flags);
    }
    // The inode that gets the new name, looked up before the call.
    struct stat source {};
    // The two calls have opposite defaults: linkat leaves a final symbolic link alone unless told
    // to follow it, while fstatat follows it unless told not to. So flags of 0 become
    // AT_SYMLINK_NOFOLLOW, and AT_SYMLINK_FOLLOW becomes 0. AT_EMPTY_PATH means the same to both.
    const int statFlags = (flags & AT_EMPTY_PATH) |
                          ((flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW);
    // Made through calls(), so it does not use up a place in the STAT count. A failure here costs
    // the trace line but not the link, which is still tried and reports its own error.
    const bool known = calls().fstatat(fromDirFd, from, &source, statFlags) == 0;
    return watchedCall(
        LINK, 0, [&] { return realLinkAt(fromDirFd, from, toDirFd, to, flags); },
        [&](int) {
            char toDir[PATH_MAX];
            char toBase[NAME_MAX + 1];
            if (!tracing() || !known || !locate(toDirFd, to, false, toDir, toBase)) {
                return;
            }
            TraceLine("link")
                .add(static_cast<long long>(source.st_ino))
                .add(toDir)
                .add(toBase)
                .end();
        });
}

int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int unlinkat(int dirfd, const char* path, int flags) {
    using UnlinkAt = int (*)(int, const char*, int);
    static const auto realUnlinkAt = real<UnlinkAt>("unlinkat");
    if (!watchedName(path)) return realUnlinkAt(dirfd, path, flags);
    return watchedCall(
        UNLINK, 0, [&] { return realUnlinkAt(dirfd, path, flags); },
        [&](int) { traceName("unlink", dirfd, path); });
}

int unlink(const char* path) {
    using Unlink = int (*)(const char*);
    static const auto realUnlink = real<Unlink>("unlink");
    if (!watchedName(path)) return realUnlink(path);
    return watchedCall(
        UNLINK, 0, [&] { return realUnlink(path); },
        [&](int) { traceName("unlink", AT_FDCWD, path); });
}

// Shares the UNLINK count with unlink and unlinkat: an unlink followed by a remove are calls 1 and
// 2.
int remove(const char* path) {
    using Remove = int (*)(const char*);
    static const auto realRemove = real<Remove>("remove");
    if (!watchedName(path)) return realRemove(path);
    return watchedCall(
        UNLINK, 0, [&] { return realRemove(path); },
        [&](int) { traceName("unlink", AT_FDCWD, path); });
}

}  // extern "C"
