// Opens by name of the watched files and directories, mkstemp and its kin included.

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

// Reads the variable argument where the flags promise one, since reading an absent argument is
// undefined. O_TMPFILE contains the O_DIRECTORY bit, so all its bits must match; a plain nonzero
// test would take a directory open for one with a mode. The argument is read as unsigned int, the
// type the callers' mode is passed as.
mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(args, unsigned int))
               : 0;
}

// The real path of `path` given relative to `dirfd`.
bool resolve(int dirfd, const char* path, char* resolved) {
    char joined[PATH_MAX * 2];
    // An absolute path ignores dirfd, and AT_FDCWD means the working directory, which realpath
    // uses by itself. With dirfd open on /d, the path x becomes /d/x.
    const char* dirPath = path[0] != '/' && dirfd != AT_FDCWD ? dirPathOf(dirfd) : nullptr;
    if (dirPath != nullptr) {
        std::snprintf(joined, sizeof joined, "%s/%s", dirPath, path);
    } else {
        // realpath rejects an empty string, so an empty path is looked up as the working
        // directory.
        std::snprintf(joined, sizeof joined, "%s", path[0] == '\0' ? "." : path);
    }
    return realpath(joined, resolved) != nullptr;
}

// Records a watched file just opened on `fd`: a directory goes into the table of
// directories, a file into the trace.
void opened(int fd, int dirfd, const char* path, int flags, bool existed) {
    // Comes before every return below, so later calls on the descriptor are counted even when
    // nothing can be traced.
    watch(fd);
    struct stat st {};
    if (calls().fstat(fd, &st) != 0) return;
    const auto ino = static_cast<long long>(st.st_ino);
    // Handled before the others because path names the directory here, while fd is a file without
    // a name, so there is no last part to record.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        char dir[PATH_MAX];
        if (tracing() && resolve(dirfd, path, dir)) TraceLine("tmpfile").add(ino).add(dir).end();
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        for (DirSlot& slot : state.dirs) {
            if (slot.fd >= 0) continue;
            // The slot is claimed by setting fd, and that happens after the path has been
            // resolved, so a failed lookup leaves the slot free. The break keeps one directory
            // from filling several slots.
            if (resolve(dirfd, path, slot.path)) slot.fd = fd;
            break;
        }
        return;
    }
    char dir[PATH_MAX];
    char base[NAME_MAX + 1];
    // Follows a link at the last part, as open does, so the trace names the file that was really
    // opened.
    if (!tracing() || !locate(dirfd, path, true, dir, base)) return;
    TraceLine("open").add(ino).add(existed ? 0LL : 1LL).add(dir).add(base).end();
    // The truncation happens inside open, with no ftruncate to record it, so it gets its own line.
    // A file just created is empty already and needs none. Reopening an existing file with creat
    // gives an open line with CREATED 0, then a trunc line with length 0.
    if (existed && (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
        TraceLine("trunc").add(ino).add(0LL).end();
    }
}

template <typename OpenCall>
int openWatched(int dirfd, const char* path, int flags, OpenCall openCall) {
    if (!watchedName(path)) return openCall();
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    struct stat before {};
    // Must be found out before the call, since afterwards the file exists either way. Without
    // O_CREAT no lookup is needed: a successful open proves the file was there. Flags of 0 make
    // fstatat follow links as open does.
    const bool existed = (flags & O_CREAT) == 0 || calls().fstatat(dirfd, path, &before, 0) == 0;
    // A skipped open has no descriptor to hand out, so its result is -1, and opened() is not run
    // for it.
    const int fd = watchedCall(tmpfile ? TMPFILE : OPEN, -1, openCall);
    if (fd >= 0) opened(fd, dirfd, path, flags, existed);
    return fd;
}

// The unique files mkstemp and its kin make, from a template ending in XXXXXX.
template <typename MakeCall>
int makeUnique(char* pattern, MakeCall makeCall) {
    // Tested while the pattern still ends in its X characters, so the match must come from the
    // rest of the name: TempXXXXXX is watched for its start.
    if (!watchedName(pattern)) return makeCall();
    const int fd = watchedCall(OPEN, -1, makeCall);
    // By now the C library has written the chosen name into pattern, so the trace gets the real
    // name. These functions make a new file or fail, hence existed is false.
    if (fd >= 0) opened(fd, AT_FDCWD, pattern, O_CREAT | O_EXCL, false);
    return fd;
}

}  // namespace

extern "C" {

// The mode has to be taken out of the argument list here, because the lambda runs later, after
// va_end. It is passed on even when it is 0 for want of an argument, since open ignores it unless
// a file is being made.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    using Open = int (*)(const char*, int, ...);
    static const auto realOpen = real<Open>("open");
    return openWatched(AT_FDCWD, path, flags, [&] { return realOpen(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    using Open = int (*)(const char*, int, ...);
    static const auto realOpen = real<Open>("open64");
    return openWatched(AT_FDCWD, path, flags, [&] { return realOpen(path, flags, mode); });
}

// The decision to watch rests on path alone; dirfd serves to find where the file lives.
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto realOpenAt = real<OpenAt>("openat");
    return openWatched(dirfd, path, flags, [&] { return realOpenAt(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto realOpenAt = real<OpenAt>("openat64");
    return openWatched(dirfd, path, flags, [&] { return realOpenAt(dirfd, path, flags, mode); });
}

// Goes through open, so it shares the OPEN count, and O_TRUNC puts a trunc line in the trace when
// the file existed.
int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

int creat64(const char* path, mode_t mode) {
    return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int mkstemp(char* pattern) {
    using Make = int (*)(char*);
    static const auto realMake = real<Make>("mkstemp");
    return makeUnique(pattern, [&] { return realMake(pattern); });
}

int mkstemp64(char* pattern) {
    using Make = int (*)(char*);
    static const auto realMake = real<Make>("mkstemp64");
    return makeUnique(pattern, [&] { return realMake(pattern); });
}

// The caller's extra flags go to the real call alone; opened() needs just the creation flags that
// makeUnique gives it.
int mkostemp(char* pattern, int flags) {
    using Make = int (*)(char*, int);
    static const auto realMake = real<Make>("mkostemp");
    return makeUnique(pattern, [&] { return realMake(pattern, flags); });
}

int mkostemp64(char* pattern, int flags) {
    using Make = int (*)(char*, int);
    static const auto realMake = real<Make>("mkostemp64");
    return makeUnique(pattern, [&] { return realMake(pattern, flags); });
}

// The suffix after the X characters stays as given, so an ending can be what makes the name
// watched: noteXXXXXX.tmp with a suffixLength of 4 matches by .tmp.
int mkostemps(char* pattern, int suffixLength, int flags) {
    using Make = int (*)(char*, int, int);
    static const auto realMake = real<Make>("mkostemps");
    return makeUnique(pattern, [&] { return realMake(pattern, suffixLength, flags); });
}

int mkstemps(char* pattern, int suffixLength) {
    using Make = int (*)(char*, int);
    static const auto realMake = real<Make>("mkstemps");
    return makeUnique(pattern, [&] { return realMake(pattern, suffixLength); });
}

// A build with _FORTIFY_SOURCE calls these checked forms of open where the flags are not
// known when compiling. They never create a file, so they take no mode. Their names are
// the C library's, hence reserved ones.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
int __open_2(const char* path, int flags) { return open(path, flags); }

// Passing no mode is sound here, as modeArgument reads none unless the flags ask for creation.
int __open64_2(const char* path, int flags) { return open64(path, flags); }

int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }

int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

}  // extern "C"
