// Syncs, truncation, locks and seeks on watched descriptors.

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

// Stands in for the C library's sync, truncate, flock and seek calls. Each wrapper looks up the
// real function by name, passes calls on unwatched descriptors straight to it, and hands the
// others to watchedCall() with a kind and the real call as a lambda. Syncs and truncations add a
// second lambda that writes a trace line; locks and seeks have none, as they change no file
// contents. A directory's sync is traced by path, a file's by inode number.
void traceSync(int fd) {
    if (!tracing()) return;
    if (const char* dir = dirPathOf(fd)) {
        TraceLine("dsync").add(dir).end();
    } else {
        TraceLine("sync").add(inodeOf(fd)).end();
    }
}

void traceTruncate(int fd, long long length) {
    if (tracing()) TraceLine("trunc").add(inodeOf(fd)).add(length).end();
}

// fsync and fdatasync.
int watchedSync(const char* name, int fd) {
    using Sync = int (*)(int);
    // Looked up on each call: fsync and fdatasync share this function, so a static pointer would
    // keep whichever name came first.
    const auto realSync = real<Sync>(name);
    if (!watchedFd(fd)) return realSync(fd);
    return watchedCall(
        FSYNC, 0, [&] { return realSync(fd); }, [&](int) { traceSync(fd); });
}

// ftruncate and ftruncate64.
template <typename Length>
int watchedTruncate(const char* name, int fd, Length length) {
    using Truncate = int (*)(int, Length);
    // Not static for the same reason: where off_t and off64_t are one type, both names share a
    // single instantiation.
    const auto realTruncate = real<Truncate>(name);
    if (!watchedFd(fd)) return realTruncate(fd, length);
    return watchedCall(
        FTRUNCATE, 0, [&] { return realTruncate(fd, length); },
        [&](int) { traceTruncate(fd, static_cast<long long>(length)); });
}

}  // namespace

extern "C" {

int fsync(int fd) { return watchedSync("fsync", fd); }
int fdatasync(int fd) { return watchedSync("fdatasync", fd); }
int ftruncate(int fd, off_t length) { return watchedTruncate("ftruncate", fd, length); }
int ftruncate64(int fd, off64_t length) { return watchedTruncate("ftruncate64", fd, length); }

// The C library names the call and its record type alike.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const auto realFlock = real<Flock>("flock");
    if (!watchedFd(fd)) return realFlock(fd, operation);
    return watchedCall(FLOCK, 0, [&] { return realFlock(fd, operation); });
}
#pragma GCC diagnostic pop

off_t lseek(int fd, off_t offset, int whence) {
    using Seek = off_t (*)(int, off_t, int);
    static const auto realSeek = real<Seek>("lseek");
    if (!watchedFd(fd)) return realSeek(fd, offset, whence);
    // The kind LSEEK is shared with lseek64(), so a program that mixes the two has its seeks under
    // one kind.
    return watchedCall(LSEEK, offset, [&] { return realSeek(fd, offset, whence); });
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    using Seek = off64_t (*)(int, off64_t, int);
    static const auto realSeek = real<Seek>("lseek64");
    if (!watchedFd(fd)) return realSeek(fd, offset, whence);
    return watchedCall(LSEEK, offset, [&] { return realSeek(fd, offset, whence); });
}

}  // extern "C"
