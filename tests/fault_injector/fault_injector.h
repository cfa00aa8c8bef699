// A test-only I/O fault injector, loaded into the real programs with LD_PRELOAD.
// This header is what its files share; the library has no other interface than the C
// library calls it stands in for.
//
// It watches the calls that reach the register's files and their directories, and leaves
// every other file, and standard input, output and error, alone. A path is watched when
// it is "." or a directory named in TALLYKEEP_FAULT_WATCH_DIRS (colon-separated; an entry
// without a slash stands for a directory of that name anywhere), or when its last part
// starts with "account.dat" (a transfer's piece is inside it) or "Temp", ends in ".tmp",
// ".Temp", ".log" (the journal) or ".transfer" (the intent file version 1.2.0 left beside
// the register), or is one of the names in TALLYKEEP_FAULT_WATCH_NAMES;
// a descriptor is watched when it
// was opened so.
// Driven by environment variables:
//
//   TALLYKEEP_FAULT_KIND   the kind of call that is hit: open (any open by name of a
//                          watched file or directory, mkstemp's kin included), tmpfile (an open
//                          with O_TMPFILE), read, write, fsync, rename, link, unlink, ftruncate,
//                          flock, stat (stat, lstat, fstatat and statx by name), fstat (by
//                          descriptor), fchmod, fchown, getxattr, setxattr (removing
//                          one included), close or lseek
//   TALLYKEEP_FAULT_AT     N: the Nth watched call of that kind (from 1) is hit
//   TALLYKEEP_FAULT_MODE   once         the Nth call fails
//                          always       the Nth call and every later one of its kind fail
//                          kill-before  SIGKILL just before the Nth call
//                          kill-after   SIGKILL just after the Nth call
//                          stop-after   SIGSTOP just after the Nth call, so a test can
//                                       look at that moment and then continue it
//                          pause-before, pause-after
//                                       the program waits, just before or after the Nth
//                                       call, until the file TALLYKEEP_FAULT_GO exists or
//                                       SIGUSR2 arrives; it first creates the file
//                                       TALLYKEEP_FAULT_PAUSED to say it is waiting
//                          skip         the Nth call is not made but reports success
//                          skip-always  the Nth call and every later one are skipped
//                          short        the Nth write writes only half its bytes (a short
//                                       write, as at a size limit) and says so
//   TALLYKEEP_FAULT_ERRNO  ENOSPC, EIO, EOPNOTSUPP, ... or a number (default EIO)
//   TALLYKEEP_FAULT2_*, TALLYKEEP_FAULT3_*
//                          more faults, each on its own kind, count, mode and error (the
//                          error defaults to the first one's), so that the recovery from
//                          the first one can be hit too; the third one's hits are not
//                          counted in the report, it sets a condition of the run
//   TALLYKEEP_FAULT_KILL_DELAY_US
//                          SIGKILL this many microseconds after the first watched write
//   TALLYKEEP_FAULT_REPORT a file that gets, at a normal exit, one "kind count" line per
//                          kind, "injected count", and "span_us" (first watched write to
//                          last watched call)
//   TALLYKEEP_FAULT_TRACE  a file that gets, appended, one line per change the program
//                          made to a watched file or directory and per write to standard
//                          output, in order (see TraceLine below), for the power-cut
//                          simulation
//
// A failed close still releases the descriptor, as Linux does.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstddef>

// The injector's own names stay inside the library, so that they never stand in for a
// name of the program it is loaded into.
#pragma GCC visibility push(hidden)

namespace fault_injector {

enum Kind {
    OPEN,
    TMPFILE,
    READ,
    WRITE,
    FSYNC,
    RENAME,
    LINK,
    UNLINK,
    FTRUNCATE,
    FLOCK,
    STAT,
    FSTAT,
    FCHMOD,
    FCHOWN,
    GETXATTR,
    SETXATTR,
    CLOSE,
    LSEEK,
    KINDS
};
inline constexpr const char* KIND_NAMES[KINDS] = {
    "open",  "tmpfile", "read",  "write",  "fsync",  "rename",   "link",     "unlink", "ftruncate",
    "flock", "stat",    "fstat", "fchmod", "fchown", "getxattr", "setxattr", "close",  "lseek"};

enum Mode {
    NONE,
    ONCE,
    ALWAYS,
    KILL_BEFORE,
    KILL_AFTER,
    STOP_AFTER,
    PAUSE_BEFORE,
    PAUSE_AFTER,
    SKIP,
    SKIP_ALWAYS,
    SHORT
};

constexpr int MAX_FD = 4096;
constexpr int PLANS = 3;
constexpr int MAX_WATCHED = 16;
constexpr int DIR_SLOTS = 16;

struct Plan {
    int kind = -1;
    long at = 0;
    Mode mode = NONE;
    int error = EIO;
};

// A directory descriptor and the directory's path, for the trace and for *at calls.
struct DirSlot {
    int fd = -1;
    char path[PATH_MAX] = {};
};

struct State {
    bool configured = false;
    Plan plans[PLANS];
    long killDelayUs = -1;
    const char* report = nullptr;
    const char* pausedFile = nullptr;
    const char* goFile = nullptr;
    int traceFd = -1;
    long counts[KINDS] = {};
    long injected = 0;
    bool watched[MAX_FD] = {};
    DirSlot dirs[DIR_SLOTS];
    char watchText[2][PATH_MAX * 2] = {};
    const char* watchedDirs[MAX_WATCHED] = {};
    const char* watchedNames[MAX_WATCHED] = {};
    long long firstWriteNs = -1;
    long long lastCallNs = -1;
    bool killerStarted = false;
};

extern State state;

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The real calls the injector makes itself, never counted.
struct RealCalls {
    int (*open)(const char*, int, ...) = real<int (*)(const char*, int, ...)>("open");
    ssize_t (*write)(int, const void*,
                     size_t) = real<ssize_t (*)(int, const void*, size_t)>("write");
    ssize_t (*pread)(int, void*, size_t,
                     off_t) = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    off_t (*lseek)(int, off_t, int) = real<off_t (*)(int, off_t, int)>("lseek");
    int (*fstat)(int, struct stat*) = real<int (*)(int, struct stat*)>("fstat");
    int (*fstatat)(int, const char*, struct stat*,
                   int) = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    int (*close)(int) = real<int (*)(int)>("close");
};

const RealCalls& calls();

// ---- configuration and what is watched (configuration.cpp)

void configure();
bool watchedName(const char* path);
bool watchedFd(int fd);
// A path given relative to `dirfd`, or a descriptor given with AT_EMPTY_PATH.
bool watchedAt(int dirfd, const char* path, int flags);
// The path of a watched directory open on `fd`, or null.
const char* dirPathOf(int fd);
void killNow();
void* killLater(void* unused);
// Says it is waiting, then waits for the go file or SIGUSR2 (two minutes at most, so a
// test that failed cannot hang the suite).
void pauseHere();

// ---- the trace (trace.cpp)

// One line per event, fields separated by tabs:
//   open     INO CREATED DIR NAME   a watched file opened by name (CREATED: 1 if the open
//                                   made it), DIR and NAME being where it really lives
//   tmpfile  INO DIR                an unnamed file made in DIR
//   write    INO OFFSET HEX         bytes written to the file
//   trunc    INO LENGTH
//   sync     INO                    an fsync or fdatasync that succeeded
//   dsync    DIR                    the same for a directory
//   rename   DIR NAME DIR NAME
//   link     INO DIR NAME
//   unlink   DIR NAME
//   out      HEX                    bytes written to standard output
class TraceLine {
public:
    explicit TraceLine(const char* event);
    TraceLine& add(const char* text);
    TraceLine& add(long long number);
    TraceLine& addHex(const void* data, size_t size);
    void end();

private:
    void put(char c);
    void flush();

    char buffer_[8192] = {};
    size_t length_ = 0;
};

bool tracing();
// Where a path given relative to `dirfd` lives: its directory, with links resolved, and
// its last part. With `follow`, a symbolic link at the path itself is followed too.
bool locate(int dirfd, const char* path, bool follow, char* dir, char* base);
long long inodeOf(int fd);
void traceWrite(int fd, off_t offset, const void* data, size_t size);
void traceOutput(const void* data, size_t size);
void traceName(const char* event, int dirfd, const char* path);

// ---- deciding and making one watched call (watched_call.cpp)

// What to do with one watched call, decided before it is made.
enum class Action { Call, Fail, Pretend, Shorten };

struct Decision {
    Action action = Action::Call;
    int error = 0;
    int signalAfter = 0;  // raised at the process just after the call
    bool pauseAfter = false;
};

Decision decide(Kind kind);
void afterCall(const Decision& decision);
void watch(int fd);
void unwatch(int fd);

// Runs one watched call: `call` makes it, `pretend` is the result of a skipped one, and
// `traced` records it once it worked.
template <typename Result, typename Call, typename Traced>
Result watchedCall(Kind kind, Result pretend, Call call, Traced traced) {
    const Decision decision = decide(kind);
    if (decision.action == Action::Fail) {
        errno = decision.error;
        return static_cast<Result>(-1);
    }
    if (decision.action == Action::Pretend) return pretend;
    const Result result = call();
    if (result >= 0) {
        const int savedErrno = errno;
        traced(result);
        errno = savedErrno;
    }
    afterCall(decision);
    return result;
}

template <typename Result, typename Call>
Result watchedCall(Kind kind, Result pretend, Call call) {
    return watchedCall(kind, pretend, call, [](Result) {});
}

// A watched write: `call(n)` writes the first n of `size` bytes and `traced(n)` records
// the n bytes that were written.
template <typename Call, typename Traced>
ssize_t watchedWrite(size_t size, Call call, Traced traced) {
    const Decision decision = decide(WRITE);
    if (decision.action == Action::Fail) {
        errno = decision.error;
        return -1;
    }
    if (decision.action == Action::Pretend) return static_cast<ssize_t>(size);
    const size_t n = decision.action == Action::Shorten && size > 1 ? size / 2 : size;
    const ssize_t result = call(n);
    if (result > 0) {
        const int savedErrno = errno;
        traced(static_cast<size_t>(result));
        errno = savedErrno;
    }
    afterCall(decision);
    return result;
}

}  // namespace fault_injector

#pragma GCC visibility pop
