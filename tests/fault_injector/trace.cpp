// The trace of the changes the program made to its watched files (TALLYKEEP_FAULT_TRACE),
// which the power-cut simulation replays.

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

// Builds the trace as lines of tab-separated fields and supplies the lookups that fill them. A
// TraceLine starts with its event name, gathers fields through chained add() calls in a fixed
// buffer, and must be finished with end(), which adds the newline and flushes. Files are named by
// inode and directory entries by resolved directory and base name. All of it depends on
// state.traceFd, which is negative when tracing is off.
TraceLine::TraceLine(const char* event) { add(event); }

TraceLine& TraceLine::add(const char* text) {
    // Only the first field goes without a tab: put() flushes before it stores, so the length stays
    // above 0 once a character is in.
    if (length_ > 0) put('\t');
    for (; *text != '\0'; ++text) put(*text);
    return *this;
}

TraceLine& TraceLine::add(long long number) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", number);
    return add(text);
}

// Writes two lower-case digits a byte, high half first, so 0x2f becomes "2f". The tab is
// unconditional, as the event name always precedes it.
TraceLine& TraceLine::addHex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    put('\t');
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        put(digits[bytes[i] >> 4]);
        put(digits[bytes[i] & 15]);
    }
    return *this;
}

void TraceLine::end() {
    put('\n');
    flush();
}

void TraceLine::put(char c) {
    // A line longer than the buffer goes out in several writes.
    if (length_ == sizeof buffer_) flush();
    buffer_[length_++] = c;
}

void TraceLine::flush() {
    size_t done = 0;
    while (done < length_) {
        const ssize_t n = calls().write(state.traceFd, buffer_ + done, length_ - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    length_ = 0;
}

bool tracing() { return state.traceFd >= 0; }

// Splits a path into its resolved directory and last component, so "a/b.dat" gives the real path
// of "a" and "b.dat". The last component need not exist. The caller supplies PATH_MAX bytes for
// dir and NAME_MAX + 1 for base.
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
    // When the file does not exist yet, realpath() fails and the joined path is used as it is.
    if (follow && realpath(joined, resolved) != nullptr) {
        std::snprintf(joined, sizeof joined, "%s", resolved);
    }
    char* slash = std::strrchr(joined, '/');
    const char* last = slash != nullptr ? slash + 1 : joined;
    const size_t baseLength = std::strlen(last);
    if (baseLength > NAME_MAX) return false;
    std::memcpy(base, last, baseLength + 1);
    // For "/x", cutting at the slash would leave an empty path, which realpath() rejects.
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

}  // namespace fault_injector
