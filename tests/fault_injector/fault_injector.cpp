// A test-only I/O fault injector, loaded into the real programs with LD_PRELOAD.
//
// It watches the calls that reach the register's files and their directories, and leaves
// every other file, and standard input, output and error, alone. A path is watched when
// it is "." or a directory named in TALLYKEEP_FAULT_WATCH_DIRS (colon-separated; an entry
// without a slash stands for a directory of that name anywhere), or when its last part
// starts with "account.dat" or "Temp", ends in ".tmp", ".Temp" or ".log" (the journal),
// or is one of the names in TALLYKEEP_FAULT_WATCH_NAMES; a descriptor is watched when it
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
//                          output, in order (see traceEvent below), for the power-cut
//                          simulation
//
// A failed close still releases the descriptor, as Linux does.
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

namespace {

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
const char* const KIND_NAMES[KINDS] = {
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

State state;
volatile sig_atomic_t goSignalled = 0;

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

const RealCalls& calls() {
    static const RealCalls realCalls;
    return realCalls;
}

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int parseErrno(const char* text, int fallback) {
    if (text == nullptr) return fallback;
    static const struct {
        const char* name;
        int value;
    } names[] = {
        {"ENOSPC", ENOSPC},         {"EIO", EIO},       {"EFBIG", EFBIG},   {"EDQUOT", EDQUOT},
        {"EOPNOTSUPP", EOPNOTSUPP}, {"EISDIR", EISDIR}, {"ENOENT", ENOENT}, {"EACCES", EACCES},
        {"EPERM", EPERM},           {"EEXIST", EEXIST}, {"EINTR", EINTR},   {"EAGAIN", EAGAIN},
        {"EROFS", EROFS},           {"ENOLCK", ENOLCK}, {"EXDEV", EXDEV},   {"EINVAL", EINVAL},
        {"ENODATA", ENODATA},       {"EBADF", EBADF}};
    for (const auto& entry : names) {
        if (std::strcmp(text, entry.name) == 0) return entry.value;
    }
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

Mode parseMode(const char* text) {
    if (text == nullptr) return NONE;
    static const struct {
        const char* name;
        Mode mode;
    } modes[] = {{"once", ONCE},
                 {"always", ALWAYS},
                 {"kill-before", KILL_BEFORE},
                 {"kill-after", KILL_AFTER},
                 {"stop-after", STOP_AFTER},
                 {"pause-before", PAUSE_BEFORE},
                 {"pause-after", PAUSE_AFTER},
                 {"skip", SKIP},
                 {"skip-always", SKIP_ALWAYS},
                 {"short", SHORT}};
    for (const auto& entry : modes) {
        if (std::strcmp(text, entry.name) == 0) return entry.mode;
    }
    return NONE;
}

// Splits a colon-separated list, copied into `text`, into at most MAX_WATCHED entries.
void splitList(const char* list, char* text, size_t size, const char** entries) {
    if (list == nullptr) return;
    std::snprintf(text, size, "%s", list);
    int count = 0;
    for (char* part = text; part != nullptr && count < MAX_WATCHED;) {
        char* colon = std::strchr(part, ':');
        if (colon != nullptr) *colon = '\0';
        if (*part != '\0') {
            const size_t length = std::strlen(part);
            if (length > 1 && part[length - 1] == '/') part[length - 1] = '\0';
            entries[count++] = part;
        }
        part = colon != nullptr ? colon + 1 : nullptr;
    }
}

void goHandler(int /*signal*/) { goSignalled = 1; }

void configure() {
    if (state.configured) return;
    state.configured = true;
    const char* const prefixes[PLANS] = {"TALLYKEEP_FAULT_", "TALLYKEEP_FAULT2_",
                                         "TALLYKEEP_FAULT3_"};
    const int firstError = parseErrno(std::getenv("TALLYKEEP_FAULT_ERRNO"), EIO);
    for (int p = 0; p < PLANS; ++p) {
        char name[64];
        std::snprintf(name, sizeof name, "%sKIND", prefixes[p]);
        if (const char* kind = std::getenv(name)) {
            for (int k = 0; k < KINDS; ++k) {
                if (std::strcmp(kind, KIND_NAMES[k]) == 0) state.plans[p].kind = k;
            }
        }
        std::snprintf(name, sizeof name, "%sAT", prefixes[p]);
        if (const char* at = std::getenv(name)) state.plans[p].at = std::strtol(at, nullptr, 10);
        std::snprintf(name, sizeof name, "%sMODE", prefixes[p]);
        state.plans[p].mode = parseMode(std::getenv(name));
        std::snprintf(name, sizeof name, "%sERRNO", prefixes[p]);
        state.plans[p].error = parseErrno(std::getenv(name), firstError);
        if (state.plans[p].mode == PAUSE_BEFORE || state.plans[p].mode == PAUSE_AFTER) {
            struct sigaction action {};
            action.sa_handler = goHandler;
            sigaction(SIGUSR2, &action, nullptr);
        }
    }
    if (const char* delay = std::getenv("TALLYKEEP_FAULT_KILL_DELAY_US")) {
        state.killDelayUs = std::strtol(delay, nullptr, 10);
    }
    state.report = std::getenv("TALLYKEEP_FAULT_REPORT");
    state.pausedFile = std::getenv("TALLYKEEP_FAULT_PAUSED");
    state.goFile = std::getenv("TALLYKEEP_FAULT_GO");
    splitList(std::getenv("TALLYKEEP_FAULT_WATCH_DIRS"), state.watchText[0],
              sizeof state.watchText[0], state.watchedDirs);
    splitList(std::getenv("TALLYKEEP_FAULT_WATCH_NAMES"), state.watchText[1],
              sizeof state.watchText[1], state.watchedNames);
    if (const char* trace = std::getenv("TALLYKEEP_FAULT_TRACE")) {
        state.traceFd = calls().open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool endsWith(const char* text, const char* suffix) {
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

bool watchedDirectory(const char* path) {
    if (std::strcmp(path, ".") == 0 || std::strcmp(path, "./") == 0) return true;
    for (const char* dir : state.watchedDirs) {
        if (dir == nullptr) break;
        if (std::strchr(dir, '/') == nullptr) {
            // A bare name stands for a directory of that name anywhere.
            char copy[PATH_MAX];
            std::snprintf(copy, sizeof copy, "%s", path);
            const size_t copyLength = std::strlen(copy);
            if (copyLength > 1 && copy[copyLength - 1] == '/') copy[copyLength - 1] = '\0';
            const char* slash = std::strrchr(copy, '/');
            if (std::strcmp(slash != nullptr ? slash + 1 : copy, dir) == 0) return true;
            continue;
        }
        const size_t length = std::strlen(dir);
        if (std::strncmp(path, dir, length) == 0 &&
            (path[length] == '\0' || (path[length] == '/' && path[length + 1] == '\0'))) {
            return true;
        }
    }
    return false;
}

bool watchedName(const char* path) {
    configure();
    if (path == nullptr || *path == '\0') return false;
    if (watchedDirectory(path)) return true;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    if (startsWith(base, "account.dat") || startsWith(base, "Temp") || endsWith(base, ".tmp") ||
        endsWith(base, ".Temp") || endsWith(base, ".log")) {
        return true;
    }
    for (const char* name : state.watchedNames) {
        if (name == nullptr) break;
        if (std::strcmp(base, name) == 0) return true;
    }
    return false;
}

bool watchedFd(int fd) { return fd > 2 && fd < MAX_FD && state.watched[fd]; }

// A path given relative to `dirfd`, or a descriptor given with AT_EMPTY_PATH.
bool watchedAt(int dirfd, const char* path, int flags) {
    if (path != nullptr && *path == '\0' && (flags & AT_EMPTY_PATH) != 0) return watchedFd(dirfd);
    return watchedName(path);
}

const char* dirPathOf(int fd) {
    for (const DirSlot& slot : state.dirs) {
        if (slot.fd == fd && fd >= 0) return slot.path;
    }
    return nullptr;
}

void killNow() { kill(getpid(), SIGKILL); }

void* killLater(void* /*unused*/) {
    const long us = state.killDelayUs;
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    killNow();
    return nullptr;
}

// Says it is waiting, then waits for the go file or SIGUSR2 (two minutes at most, so a
// test that failed cannot hang the suite).
void pauseHere() {
    const int savedErrno = errno;
    if (state.pausedFile != nullptr) {
        const int fd = calls().open(state.pausedFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) calls().close(fd);
    }
    for (long waited = 0; waited < 120000 && goSignalled == 0; ++waited) {
        if (state.goFile != nullptr && access(state.goFile, F_OK) == 0) break;
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
    errno = savedErrno;
}

// ---- the trace -------------------------------------------------------------------------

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
    explicit TraceLine(const char* event) { add(event); }

    TraceLine& add(const char* text) {
        if (length_ > 0) put('\t');
        for (; *text != '\0'; ++text) put(*text);
        return *this;
    }
    TraceLine& add(long long number) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld", number);
        return add(text);
    }
    TraceLine& addHex(const void* data, size_t size) {
        static const char digits[] = "0123456789abcdef";
        put('\t');
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            put(digits[bytes[i] >> 4]);
            put(digits[bytes[i] & 15]);
        }
        return *this;
    }
    void end() {
        put('\n');
        flush();
    }

private:
    void put(char c) {
        if (length_ == sizeof buffer_) flush();
        buffer_[length_++] = c;
    }
    void flush() {
        size_t done = 0;
        while (done < length_) {
            const ssize_t n = calls().write(state.traceFd, buffer_ + done, length_ - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        length_ = 0;
    }

    char buffer_[8192] = {};
    size_t length_ = 0;
};

bool tracing() { return state.traceFd >= 0; }

// Where a path given relative to `dirfd` lives: its directory, with links resolved, and
// its last part. With `follow`, a symbolic link at the path itself is followed too.
bool locate(int dirfd, const char* path, bool follow, char* dir, char* base) {
    char joined[PATH_MAX * 2];
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        std::snprintf(joined, sizeof joined, "%s", path);
    } else {
        const char* dirPath = dirPathOf(dirfd);
        if (dirPath == nullptr) return false;
        std::snprintf(joined, sizeof joined, "%s/%s", dirPath, path);
    }
    char resolved[PATH_MAX];
    if (follow && realpath(joined, resolved) != nullptr) {
        std::snprintf(joined, sizeof joined, "%s", resolved);
    }
    char* slash = std::strrchr(joined, '/');
    const char* last = slash != nullptr ? slash + 1 : joined;
    const size_t baseLength = std::strlen(last);
    if (baseLength > NAME_MAX) return false;
    std::memcpy(base, last, baseLength + 1);
    if (slash == joined) {
        std::snprintf(dir, PATH_MAX, "/");
    } else if (slash != nullptr) {
        *slash = '\0';
        if (realpath(joined, dir) == nullptr) return false;
    } else if (realpath(".", dir) == nullptr) {
        return false;
    }
    return true;
}

long long inodeOf(int fd) {
    struct stat st {};
    return calls().fstat(fd, &st) == 0 ? static_cast<long long>(st.st_ino) : -1;
}

void traceWrite(int fd, off_t offset, const void* data, size_t size) {
    if (!tracing() || size == 0) return;
    TraceLine("write")
        .add(inodeOf(fd))
        .add(static_cast<long long>(offset))
        .addHex(data, size)
        .end();
}

void traceOutput(const void* data, size_t size) {
    if (tracing() && size > 0) TraceLine("out").addHex(data, size).end();
}

void traceName(const char* event, int dirfd, const char* path) {
    char dir[PATH_MAX];
    char base[NAME_MAX + 1];
    if (!tracing() || !locate(dirfd, path, false, dir, base)) return;
    TraceLine(event).add(dir).add(base).end();
}

// ---- deciding and making one watched call ---------------------------------------------

// What to do with one watched call, decided before it is made.
enum class Action { Call, Fail, Pretend, Shorten };

struct Decision {
    Action action = Action::Call;
    int error = 0;
    int signalAfter = 0;  // raised at the process just after the call
    bool pauseAfter = false;
};

// The third fault is a standing condition of the run (no unnamed files, say), so its
// hits are not counted as injected.
void countInjected(const Plan* plan) {
    if (plan != &state.plans[PLANS - 1]) ++state.injected;
}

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
        const bool fromThenOn = candidate.mode == ALWAYS || candidate.mode == SKIP_ALWAYS;
        if (n == candidate.at || (fromThenOn && n > candidate.at)) {
            plan = &candidate;
            break;  // the first fault planned for this call wins
        }
    }
    if (plan == nullptr) return decision;
    decision.error = plan->error;
    switch (plan->mode) {
    case ONCE:
    case ALWAYS:
        countInjected(plan);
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
    case PAUSE_BEFORE:
        countInjected(plan);
        pauseHere();
        break;
    case PAUSE_AFTER:
        countInjected(plan);
        decision.pauseAfter = true;
        break;
    case SKIP:
    case SKIP_ALWAYS:
        countInjected(plan);
        decision.action = Action::Pretend;
        break;
    case SHORT:
        countInjected(plan);
        decision.action = kind == WRITE ? Action::Shorten : Action::Fail;
        break;
    case NONE:
        break;
    }
    return decision;
}

void afterCall(const Decision& decision) {
    state.lastCallNs = nowNs();
    if (decision.pauseAfter) pauseHere();
    if (decision.signalAfter != 0) kill(getpid(), decision.signalAfter);
}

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

void watch(int fd) {
    if (fd > 2 && fd < MAX_FD) state.watched[fd] = true;
}

void unwatch(int fd) {
    if (fd >= 0 && fd < MAX_FD) state.watched[fd] = false;
    for (DirSlot& slot : state.dirs) {
        if (slot.fd == fd) slot.fd = -1;
    }
}

mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(args, unsigned int))
               : 0;
}

// The real path of `path` given relative to `dirfd`.
bool resolve(int dirfd, const char* path, char* resolved) {
    char joined[PATH_MAX * 2];
    const char* dirPath = path[0] != '/' && dirfd != AT_FDCWD ? dirPathOf(dirfd) : nullptr;
    if (dirPath != nullptr) {
        std::snprintf(joined, sizeof joined, "%s/%s", dirPath, path);
    } else {
        std::snprintf(joined, sizeof joined, "%s", path[0] == '\0' ? "." : path);
    }
    return realpath(joined, resolved) != nullptr;
}

// Records a watched file just opened on `fd`: a directory goes into the table of
// directories, a file into the trace.
void opened(int fd, int dirfd, const char* path, int flags, bool existed) {
    watch(fd);
    struct stat st {};
    if (calls().fstat(fd, &st) != 0) return;
    const auto ino = static_cast<long long>(st.st_ino);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        char dir[PATH_MAX];
        if (tracing() && resolve(dirfd, path, dir)) TraceLine("tmpfile").add(ino).add(dir).end();
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        for (DirSlot& slot : state.dirs) {
            if (slot.fd >= 0) continue;
            if (resolve(dirfd, path, slot.path)) slot.fd = fd;
            break;
        }
        return;
    }
    char dir[PATH_MAX];
    char base[NAME_MAX + 1];
    if (!tracing() || !locate(dirfd, path, true, dir, base)) return;
    TraceLine("open").add(ino).add(existed ? 0LL : 1LL).add(dir).add(base).end();
    if (existed && (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
        TraceLine("trunc").add(ino).add(0LL).end();
    }
}

template <typename OpenCall>
int openWatched(int dirfd, const char* path, int flags, OpenCall openCall) {
    if (!watchedName(path)) return openCall();
    const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    struct stat before {};
    const bool existed = (flags & O_CREAT) == 0 || calls().fstatat(dirfd, path, &before, 0) == 0;
    const int fd = watchedCall(tmpfile ? TMPFILE : OPEN, -1, openCall);
    if (fd >= 0) opened(fd, dirfd, path, flags, existed);
    return fd;
}

void writeReport() {
    configure();
    if (state.report == nullptr) return;
    const int fd = calls().open(state.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[2048];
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
    (void)calls().write(fd, text, static_cast<size_t>(length));
    calls().close(fd);
}

__attribute__((destructor)) void reportAtExit() { writeReport(); }

// The bytes a vector write wrote, traced as one write.
void traceVector(int fd, off_t offset, const iovec* iov, int count, size_t written) {
    if (!tracing()) return;
    for (int i = 0; i < count && written > 0; ++i) {
        const size_t part = iov[i].iov_len < written ? iov[i].iov_len : written;
        traceWrite(fd, offset, iov[i].iov_base, part);
        offset += static_cast<off_t>(part);
        written -= part;
    }
}

size_t vectorSize(const iovec* iov, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += iov[i].iov_len;
    return size;
}

// The file offset a write without one ends at, read after it.
off_t offsetAfter(int fd) { return calls().lseek(fd, 0, SEEK_CUR); }

template <typename Stat>
int statByName(const char* name, const char* path, Stat* st) {
    using Function = int (*)(const char*, Stat*);
    const auto function = real<Function>(name);
    if (!watchedName(path)) return function(path, st);
    return watchedCall(STAT, -1, [&] { return function(path, st); });
}

template <typename Stat>
int statAt(const char* name, int dirfd, const char* path, Stat* st, int flags) {
    using Function = int (*)(int, const char*, Stat*, int);
    const auto function = real<Function>(name);
    const bool byFd = path != nullptr && *path == '\0' && (flags & AT_EMPTY_PATH) != 0;
    if (!watchedAt(dirfd, path, flags)) return function(dirfd, path, st, flags);
    return watchedCall(byFd ? FSTAT : STAT, -1, [&] { return function(dirfd, path, st, flags); });
}

template <typename Stat>
int statFd(const char* name, int fd, Stat* st) {
    using Function = int (*)(int, Stat*);
    const auto function = real<Function>(name);
    if (!watchedFd(fd)) return function(fd, st);
    return watchedCall(FSTAT, -1, [&] { return function(fd, st); });
}

// The unique files mkstemp and its kin make, from a template ending in XXXXXX.
template <typename MakeCall>
int makeUnique(char* pattern, MakeCall makeCall) {
    if (!watchedName(pattern)) return makeCall();
    const int fd = watchedCall(OPEN, -1, makeCall);
    if (fd >= 0) opened(fd, AT_FDCWD, pattern, O_CREAT | O_EXCL, false);
    return fd;
}

// Trace records shared by the variants of one call.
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

// pwrite and pwrite64, which differ only in the offset's type.
template <typename Offset>
ssize_t positionedWrite(const char* name, int fd, const void* data, size_t size, Offset offset) {
    using PWrite = ssize_t (*)(int, const void*, size_t, Offset);
    const auto realPWrite = real<PWrite>(name);
    if (!watchedFd(fd)) return realPWrite(fd, data, size, offset);
    return watchedWrite(
        size, [&](size_t n) { return realPWrite(fd, data, n, offset); },
        [&](size_t n) { traceWrite(fd, static_cast<off_t>(offset), data, n); });
}

// fsync and fdatasync.
int watchedSync(const char* name, int fd) {
    using Sync = int (*)(int);
    const auto realSync = real<Sync>(name);
    if (!watchedFd(fd)) return realSync(fd);
    return watchedCall(
        FSYNC, 0, [&] { return realSync(fd); }, [&](int) { traceSync(fd); });
}

// ftruncate and ftruncate64.
template <typename Length>
int watchedTruncate(const char* name, int fd, Length length) {
    using Truncate = int (*)(int, Length);
    const auto realTruncate = real<Truncate>(name);
    if (!watchedFd(fd)) return realTruncate(fd, length);
    return watchedCall(
        FTRUNCATE, 0, [&] { return realTruncate(fd, length); },
        [&](int) { traceTruncate(fd, static_cast<long long>(length)); });
}

}  // namespace

extern "C" {

// ---- opens -----------------------------------------------------------------------------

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

int __open64_2(const char* path, int flags) { return open64(path, flags); }

int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }

int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// ---- writes and reads ------------------------------------------------------------------

ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto realWrite = real<Write>("write");
    if (fd == STDOUT_FILENO) {
        configure();
        const ssize_t n = realWrite(fd, data, size);
        if (n > 0) traceOutput(data, static_cast<size_t>(n));
        return n;
    }
    if (!watchedFd(fd)) return realWrite(fd, data, size);
    return watchedWrite(
        size, [&](size_t n) { return realWrite(fd, data, n); },
        [&](size_t n) { traceWrite(fd, offsetAfter(fd) - static_cast<off_t>(n), data, n); });
}

ssize_t writev(int fd, const iovec* iov, int count) {
    using WriteV = ssize_t (*)(int, const iovec*, int);
    static const auto realWriteV = real<WriteV>("writev");
    if (fd == STDOUT_FILENO) {
        configure();
        const ssize_t n = realWriteV(fd, iov, count);
        size_t left = n > 0 ? static_cast<size_t>(n) : 0;
        for (int i = 0; i < count && left > 0; ++i) {
            const size_t part = iov[i].iov_len < left ? iov[i].iov_len : left;
            traceOutput(iov[i].iov_base, part);
            left -= part;
        }
        return n;
    }
    if (!watchedFd(fd)) return realWriteV(fd, iov, count);
    // A short vector write is made as one call on the first vector's part.
    return watchedWrite(
        vectorSize(iov, count),
        [&](size_t n) {
            if (n == vectorSize(iov, count)) return realWriteV(fd, iov, count);
            iovec first{iov[0].iov_base, n < iov[0].iov_len ? n : iov[0].iov_len};
            return realWriteV(fd, &first, 1);
        },
        [&](size_t n) { traceVector(fd, offsetAfter(fd) - static_cast<off_t>(n), iov, count, n); });
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return positionedWrite("pwrite", fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    return positionedWrite("pwrite64", fd, data, size, offset);
}

ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) {
    using PWriteV = ssize_t (*)(int, const iovec*, int, off_t);
    static const auto realPWriteV = real<PWriteV>("pwritev");
    if (!watchedFd(fd)) return realPWriteV(fd, iov, count, offset);
    return watchedWrite(
        vectorSize(iov, count),
        [&](size_t n) {
            if (n == vectorSize(iov, count)) return realPWriteV(fd, iov, count, offset);
            iovec first{iov[0].iov_base, n < iov[0].iov_len ? n : iov[0].iov_len};
            return realPWriteV(fd, &first, 1, offset);
        },
        [&](size_t n) { traceVector(fd, offset, iov, count, n); });
}

ssize_t copy_file_range(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t size,
                        unsigned int flags) {
    using Copy = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);
    static const auto realCopy = real<Copy>("copy_file_range");
    if (!watchedFd(outFd)) return realCopy(inFd, inOffset, outFd, outOffset, size, flags);
    const off64_t start = outOffset != nullptr ? *outOffset : calls().lseek(outFd, 0, SEEK_CUR);
    return watchedWrite(
        size, [&](size_t n) { return realCopy(inFd, inOffset, outFd, outOffset, n, flags); },
        [&](size_t n) {
            if (!tracing()) return;
            // What was copied is read back from where it landed.
            static char block[65536];
            for (size_t done = 0; done < n;) {
                const size_t part = n - done < sizeof block ? n - done : sizeof block;
                const ssize_t got = calls().pread(outFd, block, part,
                                                  start + static_cast<off_t>(done));
                if (got <= 0) break;
                traceWrite(outFd, start + static_cast<off_t>(done), block,
                           static_cast<size_t>(got));
                done += static_cast<size_t>(got);
            }
        });
}

ssize_t read(int fd, void* data, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto realRead = real<Read>("read");
    if (!watchedFd(fd)) return realRead(fd, data, size);
    return watchedCall(READ, static_cast<ssize_t>(0), [&] { return realRead(fd, data, size); });
}

ssize_t readv(int fd, const iovec* iov, int count) {
    using ReadV = ssize_t (*)(int, const iovec*, int);
    static const auto realReadV = real<ReadV>("readv");
    if (!watchedFd(fd)) return realReadV(fd, iov, count);
    return watchedCall(READ, static_cast<ssize_t>(0), [&] { return realReadV(fd, iov, count); });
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

// ---- syncs, truncation, locks and seeks ------------------------------------------------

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
    return watchedCall(LSEEK, offset, [&] { return realSeek(fd, offset, whence); });
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    using Seek = off64_t (*)(int, off64_t, int);
    static const auto realSeek = real<Seek>("lseek64");
    if (!watchedFd(fd)) return realSeek(fd, offset, whence);
    return watchedCall(LSEEK, offset, [&] { return realSeek(fd, offset, whence); });
}

// ---- names -----------------------------------------------------------------------------

int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto realRename = real<Rename>("rename");
    if (!watchedName(from) && !watchedName(to)) return realRename(from, to);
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
    const int statFlags = (flags & AT_EMPTY_PATH) |
                          ((flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW);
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

int remove(const char* path) {
    using Remove = int (*)(const char*);
    static const auto realRemove = real<Remove>("remove");
    if (!watchedName(path)) return realRemove(path);
    return watchedCall(
        UNLINK, 0, [&] { return realRemove(path); },
        [&](int) { traceName("unlink", AT_FDCWD, path); });
}

// ---- status, owner, mode and ACLs ------------------------------------------------------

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
    return watchedCall(FCHMOD, 0, [&] { return realChmod(fd, mode); });
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    using ChmodAt = int (*)(int, const char*, mode_t, int);
    static const auto realChmodAt = real<ChmodAt>("fchmodat");
    if (!watchedAt(dirfd, path, flags)) return realChmodAt(dirfd, path, mode, flags);
    return watchedCall(FCHMOD, 0, [&] { return realChmodAt(dirfd, path, mode, flags); });
}

int chmod(const char* path, mode_t mode) { return fchmodat(AT_FDCWD, path, mode, 0); }

int fchown(int fd, uid_t owner, gid_t group) {
    using Chown = int (*)(int, uid_t, gid_t);
    static const auto realChown = real<Chown>("fchown");
    if (!watchedFd(fd)) return realChown(fd, owner, group);
    return watchedCall(FCHOWN, 0, [&] { return realChown(fd, owner, group); });
}

int fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) {
    using ChownAt = int (*)(int, const char*, uid_t, gid_t, int);
    static const auto realChownAt = real<ChownAt>("fchownat");
    if (!watchedAt(dirfd, path, flags)) return realChownAt(dirfd, path, owner, group, flags);
    return watchedCall(FCHOWN, 0, [&] { return realChownAt(dirfd, path, owner, group, flags); });
}

int chown(const char* path, uid_t owner, gid_t group) {
    return fchownat(AT_FDCWD, path, owner, group, 0);
}

int lchown(const char* path, uid_t owner, gid_t group) {
    return fchownat(AT_FDCWD, path, owner, group, AT_SYMLINK_NOFOLLOW);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    using Get = ssize_t (*)(int, const char*, void*, size_t);
    static const auto realGet = real<Get>("fgetxattr");
    if (!watchedFd(fd)) return realGet(fd, name, value, size);
    return watchedCall(GETXATTR, static_cast<ssize_t>(0),
                       [&] { return realGet(fd, name, value, size); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    using Set = int (*)(int, const char*, const void*, size_t, int);
    static const auto realSet = real<Set>("fsetxattr");
    if (!watchedFd(fd)) return realSet(fd, name, value, size, flags);
    return watchedCall(SETXATTR, 0, [&] { return realSet(fd, name, value, size, flags); });
}

int fremovexattr(int fd, const char* name) {
    using Remove = int (*)(int, const char*);
    static const auto realRemove = real<Remove>("fremovexattr");
    if (!watchedFd(fd)) return realRemove(fd, name);
    return watchedCall(SETXATTR, 0, [&] { return realRemove(fd, name); });
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    using Get = ssize_t (*)(const char*, const char*, void*, size_t);
    static const auto realGet = real<Get>("getxattr");
    if (!watchedName(path)) return realGet(path, name, value, size);
    return watchedCall(GETXATTR, static_cast<ssize_t>(0),
                       [&] { return realGet(path, name, value, size); });
}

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

int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    using Set = int (*)(const char*, const char*, const void*, size_t, int);
    static const auto realSet = real<Set>("lsetxattr");
    if (!watchedName(path)) return realSet(path, name, value, size, flags);
    return watchedCall(SETXATTR, 0, [&] { return realSet(path, name, value, size, flags); });
}

// ---- close -----------------------------------------------------------------------------

int close(int fd) {
    using Close = int (*)(int);
    static const auto realClose = real<Close>("close");
    if (!watchedFd(fd)) return realClose(fd);
    unwatch(fd);
    const Decision decision = decide(CLOSE);
    // Linux releases the descriptor even when close reports an error.
    const int result = decision.action == Action::Call ? realClose(fd) : (realClose(fd), 0);
    afterCall(decision);
    if (decision.action == Action::Fail) {
        errno = decision.error;
        return -1;
    }
    return result;
}

}  // extern "C"
