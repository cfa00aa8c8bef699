// A test-only I/O fault injector, loaded into the real programs with LD_PRELOAD.
//
// It watches the calls that reach the store "account.dat", the scratch file "Temp.dat"
// and their directory ".", and leaves every other file, and standard input, output and
// error, alone. Driven by environment variables:
//
//   TALLYKEEP_FAULT_KIND   open, write, fsync, rename, ftruncate, lseek, close, unlink,
//                          read, fstat or fchmod: the kind of call that is hit
//   TALLYKEEP_FAULT_AT     N: the Nth watched call of that kind (from 1) is hit
//   TALLYKEEP_FAULT_MODE   once         the Nth call fails
//                          always       the Nth call and every later one of its kind fail
//                          kill-before  SIGKILL just before the Nth call
//                          kill-after   SIGKILL just after the Nth call
//                          stop-after   SIGSTOP just after the Nth call, so a test can
//                                       look at that moment and then continue it
//                          skip         the Nth call is not made but reports success
//                          short        the Nth write writes only half its bytes (a short
//                                       write, as at a size limit) and says so
//   TALLYKEEP_FAULT_ERRNO  ENOSPC, EIO, EFBIG or a number (default EIO)
//   TALLYKEEP_FAULT2_KIND, TALLYKEEP_FAULT2_AT, TALLYKEEP_FAULT2_MODE
//                          a second fault, on its own kind and count, so that the
//                          recovery from the first one can be hit too
//   TALLYKEEP_FAULT_KILL_DELAY_US
//                          SIGKILL this many microseconds after the first watched write
//   TALLYKEEP_FAULT_REPORT a file that gets, at a normal exit, one "kind count" line per
//                          kind, "injected count", and "span_us" (first watched write to
//                          last watched call)
//
// A failed close still releases the descriptor, as Linux does.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind {
    OPEN,
    WRITE,
    FSYNC,
    RENAME,
    FTRUNCATE,
    LSEEK,
    CLOSE,
    UNLINK,
    READ,
    FSTAT,
    FCHMOD,
    KINDS
};
const char* const KIND_NAMES[KINDS] = {"open",  "write",  "fsync", "rename", "ftruncate", "lseek",
                                       "close", "unlink", "read",  "fstat",  "fchmod"};

enum Mode { NONE, ONCE, ALWAYS, KILL_BEFORE, KILL_AFTER, STOP_AFTER, SKIP, SHORT };

constexpr int MAX_FD = 4096;

struct Plan {
    int kind = -1;
    long at = 0;
    Mode mode = NONE;
};

constexpr int PLANS = 2;

struct State {
    bool configured = false;
    Plan plans[PLANS];
    int error = EIO;
    long killDelayUs = -1;
    const char* report = nullptr;
    long counts[KINDS] = {};
    long injected = 0;
    bool watched[MAX_FD] = {};
    long long firstWriteNs = -1;
    long long lastCallNs = -1;
    bool killerStarted = false;
};

State state;

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int parseErrno(const char* text) {
    if (text == nullptr) return EIO;
    if (std::strcmp(text, "ENOSPC") == 0) return ENOSPC;
    if (std::strcmp(text, "EIO") == 0) return EIO;
    if (std::strcmp(text, "EFBIG") == 0) return EFBIG;
    if (std::strcmp(text, "EDQUOT") == 0) return EDQUOT;
    return std::atoi(text);
}

Mode parseMode(const char* text) {
    if (text == nullptr) return NONE;
    if (std::strcmp(text, "once") == 0) return ONCE;
    if (std::strcmp(text, "always") == 0) return ALWAYS;
    if (std::strcmp(text, "kill-before") == 0) return KILL_BEFORE;
    if (std::strcmp(text, "kill-after") == 0) return KILL_AFTER;
    if (std::strcmp(text, "stop-after") == 0) return STOP_AFTER;
    if (std::strcmp(text, "skip") == 0) return SKIP;
    if (std::strcmp(text, "short") == 0) return SHORT;
    return NONE;
}

void configure() {
    if (state.configured) return;
    state.configured = true;
    const char* const prefixes[PLANS] = {"TALLYKEEP_FAULT_", "TALLYKEEP_FAULT2_"};
    for (int p = 0; p < PLANS; ++p) {
        char name[64];
        std::snprintf(name, sizeof name, "%sKIND", prefixes[p]);
        if (const char* kind = std::getenv(name)) {
            for (int k = 0; k < KINDS; ++k) {
                if (std::strcmp(kind, KIND_NAMES[k]) == 0) state.plans[p].kind = k;
            }
        }
        std::snprintf(name, sizeof name, "%sAT", prefixes[p]);
        if (const char* at = std::getenv(name)) state.plans[p].at = std::atol(at);
        std::snprintf(name, sizeof name, "%sMODE", prefixes[p]);
        state.plans[p].mode = parseMode(std::getenv(name));
    }
    state.error = parseErrno(std::getenv("TALLYKEEP_FAULT_ERRNO"));
    if (const char* delay = std::getenv("TALLYKEEP_FAULT_KILL_DELAY_US")) {
        state.killDelayUs = std::atol(delay);
    }
    state.report = std::getenv("TALLYKEEP_FAULT_REPORT");
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool watchedName(const char* path) {
    if (path == nullptr) return false;
    if (std::strcmp(path, ".") == 0 || std::strcmp(path, "./") == 0) return true;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    return std::strcmp(base, "account.dat") == 0 || std::strcmp(base, "Temp.dat") == 0;
}

bool watchedFd(int fd) { return fd > 2 && fd < MAX_FD && state.watched[fd]; }

void killNow() { kill(getpid(), SIGKILL); }

void* killLater(void*) {
    const long us = state.killDelayUs;
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    killNow();
    return nullptr;
}

// What to do with one watched call, decided before it is made.
enum class Action { Call, Fail, Pretend, Shorten };

struct Decision {
    Action action = Action::Call;
    int signalAfter = 0;  // raised at the process just after the call
};

Decision decide(Kind kind) {
    configure();
    const long long now = nowNs();
    state.lastCallNs = now;
    if (kind == WRITE && state.firstWriteNs < 0) {
        state.firstWriteNs = now;
        if (state.killDelayUs >= 0 && !state.killerStarted) {
            state.killerStarted = true;
            pthread_t thread;
            if (pthread_create(&thread, nullptr, killLater, nullptr) == 0) pthread_detach(thread);
        }
    }
    const long n = ++state.counts[kind];
    Decision decision;
    const Plan* plan = nullptr;
    for (const Plan& candidate : state.plans) {
        if (kind != candidate.kind || candidate.mode == NONE) continue;
        if (n == candidate.at || (candidate.mode == ALWAYS && n > candidate.at)) plan = &candidate;
    }
    if (plan == nullptr) return decision;
    switch (plan->mode) {
    case ONCE:
    case ALWAYS:
        ++state.injected;
        decision.action = Action::Fail;
        break;
    case KILL_BEFORE:
        killNow();
        break;
    case KILL_AFTER:
        decision.signalAfter = SIGKILL;
        break;
    case STOP_AFTER:
        decision.signalAfter = SIGSTOP;
        break;
    case SKIP:
        ++state.injected;
        decision.action = Action::Pretend;
        break;
    case SHORT:
        ++state.injected;
        decision.action = kind == WRITE ? Action::Shorten : Action::Fail;
        break;
    case NONE:
        break;
    }
    return decision;
}

// Runs one watched call: `call` makes it, `pretend` is the result of a skipped one.
template <typename Result, typename Call>
Result watchedCall(Kind kind, Result pretend, Call call) {
    const Decision decision = decide(kind);
    if (decision.action == Action::Fail) {
        errno = state.error;
        return static_cast<Result>(-1);
    }
    if (decision.action == Action::Pretend) return pretend;
    const Result result = call();
    state.lastCallNs = nowNs();
    if (decision.signalAfter != 0) kill(getpid(), decision.signalAfter);
    return result;
}

// A watched write: `call(n)` writes the first n of `size` bytes.
template <typename Call>
ssize_t watchedWrite(size_t size, Call call) {
    const Decision decision = decide(WRITE);
    if (decision.action == Action::Fail) {
        errno = state.error;
        return -1;
    }
    if (decision.action == Action::Pretend) return static_cast<ssize_t>(size);
    const size_t n = decision.action == Action::Shorten && size > 1 ? size / 2 : size;
    const ssize_t result = call(n);
    state.lastCallNs = nowNs();
    if (decision.signalAfter != 0) kill(getpid(), decision.signalAfter);
    return result;
}

void watch(int fd) {
    if (fd > 2 && fd < MAX_FD) state.watched[fd] = true;
}

void unwatch(int fd) {
    if (fd >= 0 && fd < MAX_FD) state.watched[fd] = false;
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(args, unsigned int))
               : 0;
}

int openWatched(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto realOpenAt = real<OpenAt>(name);
    if (!watchedName(path)) return realOpenAt(dirfd, path, flags, mode);
    const int fd = watchedCall(OPEN, -1, [&] { return realOpenAt(dirfd, path, flags, mode); });
    if (fd >= 0) watch(fd);
    return fd;
}

int openByName(const char* name, const char* path, int flags, mode_t mode) {
    using Open = int (*)(const char*, int, ...);
    static Open realOpen = nullptr;
    static Open realOpen64 = nullptr;
    Open& slot = std::strcmp(name, "open") == 0 ? realOpen : realOpen64;
    if (slot == nullptr) slot = real<Open>(name);
    if (!watchedName(path)) return slot(path, flags, mode);
    const int fd = watchedCall(OPEN, -1, [&] { return slot(path, flags, mode); });
    if (fd >= 0) watch(fd);
    return fd;
}

void writeReport() {
    configure();
    if (state.report == nullptr) return;
    using Open = int (*)(const char*, int, ...);
    const int fd = real<Open>("open")(state.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[1024];
    int length = 0;
    for (int k = 0; k < KINDS; ++k) {
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                "%s %ld\n", KIND_NAMES[k], state.counts[k]);
    }
    const long long spanUs = state.firstWriteNs < 0
                                 ? 0
                                 : (state.lastCallNs - state.firstWriteNs) / 1000;
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                            "injected %ld\nspan_us %lld\n", state.injected, spanUs);
    using Write = ssize_t (*)(int, const void*, size_t);
    (void)real<Write>("write")(fd, text, static_cast<size_t>(length));
    using Close = int (*)(int);
    real<Close>("close")(fd);
}

__attribute__((destructor)) void reportAtExit() { writeReport(); }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openByName("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openByName("open64", path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openWatched("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openWatched("openat64", dirfd, path, flags, mode);
}

// A build with _FORTIFY_SOURCE calls these checked forms of open where the flags are not
// known when compiling. They never create a file, so they take no mode. Their names are
// the C library's, hence reserved ones.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
int __open_2(const char* path, int flags) { return openByName("open", path, flags, 0); }

int __open64_2(const char* path, int flags) { return openByName("open64", path, flags, 0); }

int __openat_2(int dirfd, const char* path, int flags) {
    return openWatched("openat", dirfd, path, flags, 0);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    return openWatched("openat64", dirfd, path, flags, 0);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto realWrite = real<Write>("write");
    if (!watchedFd(fd)) return realWrite(fd, data, size);
    return watchedWrite(size, [&](size_t n) { return realWrite(fd, data, n); });
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    using PWrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto realPWrite = real<PWrite>("pwrite");
    if (!watchedFd(fd)) return realPWrite(fd, data, size, offset);
    return watchedWrite(size, [&](size_t n) { return realPWrite(fd, data, n, offset); });
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    using PWrite = ssize_t (*)(int, const void*, size_t, off64_t);
    static const auto realPWrite = real<PWrite>("pwrite64");
    if (!watchedFd(fd)) return realPWrite(fd, data, size, offset);
    return watchedWrite(size, [&](size_t n) { return realPWrite(fd, data, n, offset); });
}

ssize_t read(int fd, void* data, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto realRead = real<Read>("read");
    if (!watchedFd(fd)) return realRead(fd, data, size);
    return watchedCall(READ, static_cast<ssize_t>(0), [&] { return realRead(fd, data, size); });
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
    using PRead = ssize_t (*)(int, void*, size_t, off_t);
    static const auto realPRead = real<PRead>("pread");
    if (!watchedFd(fd)) return realPRead(fd, data, size, offset);
    return watchedCall(READ, static_cast<ssize_t>(0),
                       [&] { return realPRead(fd, data, size, offset); });
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
    using PRead = ssize_t (*)(int, void*, size_t, off64_t);
    static const auto realPRead = real<PRead>("pread64");
    if (!watchedFd(fd)) return realPRead(fd, data, size, offset);
    return watchedCall(READ, static_cast<ssize_t>(0),
                       [&] { return realPRead(fd, data, size, offset); });
}

int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto realSync = real<Sync>("fsync");
    if (!watchedFd(fd)) return realSync(fd);
    return watchedCall(FSYNC, 0, [&] { return realSync(fd); });
}

int fdatasync(int fd) {
    using Sync = int (*)(int);
    static const auto realSync = real<Sync>("fdatasync");
    if (!watchedFd(fd)) return realSync(fd);
    return watchedCall(FSYNC, 0, [&] { return realSync(fd); });
}

int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto realRename = real<Rename>("rename");
    if (!watchedName(from) && !watchedName(to)) return realRename(from, to);
    return watchedCall(RENAME, 0, [&] { return realRename(from, to); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    using RenameAt = int (*)(int, const char*, int, const char*);
    static const auto realRenameAt = real<RenameAt>("renameat");
    if (!watchedName(from) && !watchedName(to)) return realRenameAt(fromDir, from, toDir, to);
    return watchedCall(RENAME, 0, [&] { return realRenameAt(fromDir, from, toDir, to); });
}

int ftruncate(int fd, off_t length) {
    using Truncate = int (*)(int, off_t);
    static const auto realTruncate = real<Truncate>("ftruncate");
    if (!watchedFd(fd)) return realTruncate(fd, length);
    return watchedCall(FTRUNCATE, 0, [&] { return realTruncate(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
    using Truncate = int (*)(int, off64_t);
    static const auto realTruncate = real<Truncate>("ftruncate64");
    if (!watchedFd(fd)) return realTruncate(fd, length);
    return watchedCall(FTRUNCATE, 0, [&] { return realTruncate(fd, length); });
}

off_t lseek(int fd, off_t offset, int whence) {
    using Seek = off_t (*)(int, off_t, int);
    static const auto realSeek = real<Seek>("lseek");
    if (!watchedFd(fd)) return realSeek(fd, offset, whence);
    return watchedCall(LSEEK, offset, [&] { return realSeek(fd, offset, whence); });
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    using Seek = off64_t (*)(int, off64_t, int);
    static const auto realSeek = real<Seek>("lseek64");
    if (!watchedFd(fd)) return realSeek(fd, offset, whence);
    return watchedCall(LSEEK, offset, [&] { return realSeek(fd, offset, whence); });
}

int fstat(int fd, struct stat* st) {
    using Stat = int (*)(int, struct stat*);
    static const auto realStat = real<Stat>("fstat");
    if (!watchedFd(fd)) return realStat(fd, st);
    return watchedCall(FSTAT, -1, [&] { return realStat(fd, st); });
}

int fstat64(int fd, struct stat64* st) {
    using Stat = int (*)(int, struct stat64*);
    static const auto realStat = real<Stat>("fstat64");
    if (!watchedFd(fd)) return realStat(fd, st);
    return watchedCall(FSTAT, -1, [&] { return realStat(fd, st); });
}

int fchmod(int fd, mode_t mode) {
    using Chmod = int (*)(int, mode_t);
    static const auto realChmod = real<Chmod>("fchmod");
    if (!watchedFd(fd)) return realChmod(fd, mode);
    return watchedCall(FCHMOD, 0, [&] { return realChmod(fd, mode); });
}

int close(int fd) {
    using Close = int (*)(int);
    static const auto realClose = real<Close>("close");
    if (!watchedFd(fd)) return realClose(fd);
    unwatch(fd);
    const Decision decision = decide(CLOSE);
    // Linux releases the descriptor even when close reports an error.
    const int result = decision.action == Action::Call ? realClose(fd) : (realClose(fd), 0);
    state.lastCallNs = nowNs();
    if (decision.signalAfter != 0) kill(getpid(), decision.signalAfter);
    if (decision.action == Action::Fail) {
        errno = state.error;
        return -1;
    }
    return result;
}

int unlink(const char* path) {
    using Unlink = int (*)(const char*);
    static const auto realUnlink = real<Unlink>("unlink");
    if (!watchedName(path)) return realUnlink(path);
    return watchedCall(UNLINK, 0, [&] { return realUnlink(path); });
}

int unlinkat(int dirfd, const char* path, int flags) {
    using UnlinkAt = int (*)(int, const char*, int);
    static const auto realUnlinkAt = real<UnlinkAt>("unlinkat");
    if (!watchedName(path)) return realUnlinkAt(dirfd, path, flags);
    return watchedCall(UNLINK, 0, [&] { return realUnlinkAt(dirfd, path, flags); });
}

}  // extern "C"
