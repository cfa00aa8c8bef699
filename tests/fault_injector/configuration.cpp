// The injector's state: its faults, read from the environment once, which paths and
// descriptors it watches, and how it kills or holds the program.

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

namespace fault_injector {

namespace {

// Holds the injector's settings and answers its questions about them: the first use reads the
// environment into the shared state, and later calls find it filled. Path checks trigger that
// reading themselves, while descriptor checks only look at flags set elsewhere. The watch lists
// are cut up inside buffers of the state, and the entries point into those buffers. The kill and
// pause helpers work from the same state, and this flag lets a signal end a pause.
volatile sig_atomic_t goSignalled = 0;

// An unset variable gives the fallback. Text outside the table is read as a decimal number, so
// "28" gives 28 and a word without leading digits gives 0.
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
    // Cuts in place: "a/::b" gives "a" and "b", since empty parts are dropped along with one
    // trailing slash. Slots left over keep their null, which ends the loops over the lists.
    for (char* part = text; part != nullptr && count < MAX_WATCHED;) {
        char* colon = std::strchr(part, ':');
        if (colon != nullptr) *colon = '\0';
        if (*part != '\0') {
            const size_t length = std::strlen(part);
            // The length test keeps the root directory "/" from becoming empty.
            if (length > 1 && part[length - 1] == '/') part[length - 1] = '\0';
            entries[count++] = part;
        }
        part = colon != nullptr ? colon + 1 : nullptr;
    }
}

// Only sets a flag, as little else may be done in a signal handler. Nothing here clears it, so a
// signal that comes before the pause ends that pause at once.
void goHandler(int /*signal*/) { goSignalled = 1; }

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
        // An entry with a slash is compared as text: "/tmp/a" matches "/tmp/a" and "/tmp/a/", but
        // neither "/tmp/ab" nor "/tmp/a/x".
        if (std::strncmp(path, dir, length) == 0 &&
            (path[length] == '\0' || (path[length] == '/' && path[length + 1] == '\0'))) {
            return true;
        }
    }
    return false;
}

}  // namespace

State state;

// The table is built at the first call, so it is ready even if a wrapped call arrives before
// static initialisers have run.
const RealCalls& calls() {
    static const RealCalls realCalls;
    return realCalls;
}

void configure() {
    if (state.configured) return;
    state.configured = true;
    const char* const prefixes[PLANS] = {"TALLYKEEP_FAULT_", "TALLYKEEP_FAULT2_",
                                         "TALLYKEEP_FAULT3_"};
    // The default for the plans: with only the first error set to ENOSPC, all three fail with
    // ENOSPC.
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
        // The handler is installed only for a pausing plan; otherwise SIGUSR2 keeps the effect it
        // has in the program.
        if (state.plans[p].mode == PAUSE_BEFORE || state.plans[p].mode == PAUSE_AFTER) {
            struct sigaction action {};
            action.sa_handler = goHandler;
            sigaction(SIGUSR2, &action, nullptr);
        }
    }
    if (const char* delay = std::getenv("TALLYKEEP_FAULT_KILL_DELAY_US")) {
        state.killDelayUs = std::strtol(delay, nullptr, 10);
    }
    // These pointers lead into the environment itself and are not copies, so the variables must
    // stay unchanged while the program runs.
    state.report = std::getenv("TALLYKEEP_FAULT_REPORT");
    state.pausedFile = std::getenv("TALLYKEEP_FAULT_PAUSED");
    state.goFile = std::getenv("TALLYKEEP_FAULT_GO");
    splitList(std::getenv("TALLYKEEP_FAULT_WATCH_DIRS"), state.watchText[0],
              sizeof state.watchText[0], state.watchedDirs);
    splitList(std::getenv("TALLYKEEP_FAULT_WATCH_NAMES"), state.watchText[1],
              sizeof state.watchText[1], state.watchedNames);
    if (const char* trace = std::getenv("TALLYKEEP_FAULT_TRACE")) {
        // Opened through the real call, so it is neither counted nor hit by a fault. Appending
        // lets several runs share one trace.
        state.traceFd = calls().open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
}

bool watchedName(const char* path) {
    configure();
    if (path == nullptr || *path == '\0') return false;
    if (watchedDirectory(path)) return true;
    const char* slash = std::strrchr(path, '/');
    // Only the last part is compared from here on: "data/account.dat.bak" is watched for its
    // "account.dat" prefix.
    const char* base = slash != nullptr ? slash + 1 : path;
    if (startsWith(base, "account.dat") || startsWith(base, "Temp") || endsWith(base, ".tmp") ||
        endsWith(base, ".Temp") || endsWith(base, ".log") || endsWith(base, ".transfer")) {
        return true;
    }
    for (const char* name : state.watchedNames) {
        if (name == nullptr) break;
        if (std::strcmp(base, name) == 0) return true;
    }
    return false;
}

// The range tests come first because they guard the array index; they also leave the standard
// streams out.
bool watchedFd(int fd) { return fd > 2 && fd < MAX_FD && state.watched[fd]; }

bool watchedAt(int dirfd, const char* path, int flags) {
    if (path != nullptr && *path == '\0' && (flags & AT_EMPTY_PATH) != 0) return watchedFd(dirfd);
    return watchedName(path);
}

const char* dirPathOf(int fd) {
    for (const DirSlot& slot : state.dirs) {
        // A free slot holds -1, so the sign test keeps a descriptor of -1 from matching one.
        if (slot.fd == fd && fd >= 0) return slot.path;
    }
    return nullptr;
}

void killNow() { kill(getpid(), SIGKILL); }

void* killLater(void* /*unused*/) {
    const long us = state.killDelayUs;
    // A delay of 1500000 becomes 1 s and 500000000 ns. An interrupted sleep writes the remaining
    // time back, so the loop finishes the delay without starting over.
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    killNow();
    return nullptr;
}

void pauseHere() {
    // A pause may follow the watched call, and the program must still see that call's errno.
    const int savedErrno = errno;
    if (state.pausedFile != nullptr) {
        const int fd = calls().open(state.pausedFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) calls().close(fd);
    }
    // At most 120000 rounds of one millisecond each, about two minutes.
    for (long waited = 0; waited < 120000 && goSignalled == 0; ++waited) {
        if (state.goFile != nullptr && access(state.goFile, F_OK) == 0) break;
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
    errno = savedErrno;
}

}  // namespace fault_injector
