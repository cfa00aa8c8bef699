// Writes and reads on watched descriptors, and the trace of what standard output gets.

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

// The bytes a vector write wrote, traced as one write.
void traceVector(int fd, off_t offset, const iovec* iov, int count, size_t written) {
    if (!tracing()) return;
    // Walks the vectors until the written bytes are used up. With parts of 10 and 20 bytes and 15
    // written at offset 100, it traces 10 bytes at 100 and 5 at 110.
    for (int i = 0; i < count && written > 0; ++i) {
        const size_t part = iov[i].iov_len < written ? iov[i].iov_len : written;
        traceWrite(fd, offset, iov[i].iov_base, part);
        offset += static_cast<off_t>(part);
        written -= part;
    }
}

// The full request in bytes. The vector writes pass it to watchedWrite() and compare against it to
// tell a full write from a shortened one.
size_t vectorSize(const iovec* iov, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += iov[i].iov_len;
    return size;
}

// The file offset a write without one ends at, read after it.
off_t offsetAfter(int fd) { return calls().lseek(fd, 0, SEEK_CUR); }

// pwrite and pwrite64, which differ only in the offset's type.
template <typename Offset>
ssize_t positionedWrite(const char* name, int fd, const void* data, size_t size, Offset offset) {
    using PWrite = ssize_t (*)(int, const void*, size_t, Offset);
    // Looked up on each call, since pwrite and pwrite64 may share one instantiation and a static
    // pointer would serve only the first name.
    const auto realPWrite = real<PWrite>(name);
    if (!watchedFd(fd)) return realPWrite(fd, data, size, offset);
    // The offset is the caller's own, so the trace needs no lseek().
    return watchedWrite(
        size, [&](size_t n) { return realPWrite(fd, data, n, offset); },
        [&](size_t n) { traceWrite(fd, static_cast<off_t>(offset), data, n); });
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto realWrite = real<Write>("write");
    // Standard output is handled before the watched test: its writes go straight to the real call,
    // with no fault decided, and only their bytes are traced.
    if (fd == STDOUT_FILENO) {
        // Runs first because traceOutput() depends on state.traceFd, and this may be the program's
        // first intercepted call.
        configure();
        const ssize_t n = realWrite(fd, data, size);
        // Only the bytes the real call accepted are traced, and nothing after an error.
        if (n > 0) traceOutput(data, static_cast<size_t>(n));
        return n;
    }
    if (!watchedFd(fd)) return realWrite(fd, data, size);
    // The write has already moved the file position, so the start is the position less the bytes
    // written: 150 after a write of 50 gives 100. Reading it afterwards also gives the right place
    // for a descriptor in append mode, where the position beforehand says nothing about where the
    // data lands.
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
        // An error counts as 0 bytes, so the loop below traces nothing. Otherwise each buffer is
        // traced up to what was accepted, one "out" line for each part that is not empty.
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
            // An unshortened request goes out with the caller's vectors untouched. An empty list
            // also takes this branch when n is 0, so iov[0] is not read for it.
            if (n == vectorSize(iov, count)) return realWriteV(fd, iov, count);
            // Capped at the first buffer: with parts of 4 and 10 bytes and n of 7, only 4 are
            // written. The caller sees a short count, as the system allows.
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

// As writev(), but at a given offset: the file position does not move, so the trace uses the
// offset directly.
ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) {
    using PWriteV = ssize_t (*)(int, const iovec*, int, off_t);
    static const auto realPWriteV = real<PWriteV>("pwritev");
    if (!watchedFd(fd)) return realPWriteV(fd, iov, count, offset);
    return watchedWrite(
        vectorSize(iov, count),
        [&](size_t n) {
            if (n == vectorSize(iov, count)) return realPWriteV(fd, iov, count, offset);
            // The first buffer begins at the caller's offset, so a shortened write keeps the same
            // offset.
            iovec first{iov[0].iov_base, n < iov[0].iov_len ? n : iov[0].iov_len};
            return realPWriteV(fd, &first, 1, offset);
        },
        [&](size_t n) { traceVector(fd, offset, iov, count, n); });
}

// Watched through its destination only; a watched source with an unwatched destination goes
// straight to the real call. It is treated as a write, as it changes the destination.
ssize_t copy_file_range(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t size,
                        unsigned int flags) {
    using Copy = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);
    static const auto realCopy = real<Copy>("copy_file_range");
    if (!watchedFd(outFd)) return realCopy(inFd, inOffset, outFd, outOffset, size, flags);
    // Must be read before the copy, which advances *outOffset or, when that is null, the file
    // position.
    const off64_t start = outOffset != nullptr ? *outOffset : calls().lseek(outFd, 0, SEEK_CUR);
    return watchedWrite(
        size, [&](size_t n) { return realCopy(inFd, inOffset, outFd, outOffset, n, flags); },
        [&](size_t n) {
            // Skips the reading back when there is no trace to write it to.
            if (!tracing()) return;
            // What was copied is read back from where it landed.
            static char block[65536];
            for (size_t done = 0; done < n;) {
                // Works in blocks: 100000 copied bytes are read as 65536 and then 34464.
                const size_t part = n - done < sizeof block ? n - done : sizeof block;
                // pread() leaves the file position where the copy put it, so the program does not
                // notice the reading back.
                const ssize_t got = calls().pread(outFd, block, part,
                                                  start + static_cast<off_t>(done));
                // On an error or end of file the trace keeps the blocks read so far.
                if (got <= 0) break;
                traceWrite(outFd, start + static_cast<off_t>(done), block,
                           static_cast<size_t>(got));
                // Advances by what was read, not by what was asked for, so a short read leaves no
                // gap in the trace.
                done += static_cast<size_t>(got);
            }
        });
}

ssize_t read(int fd, void* data, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto realRead = real<Read>("read");
    if (!watchedFd(fd)) return realRead(fd, data, size);
    // The cast gives the value the same type as the real call's result. There is no trace lambda,
    // since a read changes no file contents. All four read calls share the kind READ.
    return watchedCall(READ, static_cast<ssize_t>(0), [&] { return realRead(fd, data, size); });
}

ssize_t readv(int fd, const iovec* iov, int count) {
    using ReadV = ssize_t (*)(int, const iovec*, int);
    static const auto realReadV = real<ReadV>("readv");
    if (!watchedFd(fd)) return realReadV(fd, iov, count);
    // The whole vector read is one watched call, however many buffers it fills.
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
    // The pointer can be static here because this function serves one name only.
    static const auto realPRead = real<PRead>("pread64");
    if (!watchedFd(fd)) return realPRead(fd, data, size, offset);
    return watchedCall(READ, static_cast<ssize_t>(0),
                       [&] { return realPRead(fd, data, size, offset); });
}

}  // extern "C"
