// The least work each job of the program could do, written as plainly as the machine
// allows, so the benchmark can show how far the program is from it. Every probe works
// on "account.dat" in the current directory, as the program does.
//
//   tallykeep_bench_probe read            read the whole file in 64 KiB blocks
//   tallykeep_bench_probe scan NO         block scan, count the records numbered NO
//   tallykeep_bench_probe update NO       scan to the first NO, rewrite its 64 bytes, fsync
//                                         it and the directory
//   tallykeep_bench_probe list            format every row by hand into a large buffer
//   tallykeep_bench_probe append          write one record at the end, fsync it and the
//                                         directory
//   tallykeep_bench_probe copy NO         copy the records not numbered NO to "Temp.dat"
//                                         by the kernel (copy_file_range: shared blocks
//                                         where the file system clones), fsync, rename
//                                         over the store, fsync the directory
//   tallykeep_bench_probe copy-blocks NO  the same copy through this process, in 64 KiB
//                                         blocks
//   tallykeep_bench_probe import N BYTES  make "account.dat" of N records, written in
//                                         64 KiB blocks with writeback started every
//                                         8 MiB, fsync, fsync the directory, then the
//                                         journal "account.log" of BYTES bytes in 4 MiB
//                                         blocks, fsync, fsync the directory: the bytes
//                                         an import of N rows must put on disk
//
// Every change syncs the directory too, since the store may be one a close renamed into
// place. update, append and copy then append one line to the journal "account.log" and fsync
// it, as every change the program reports done does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t RECORD = 64;
constexpr std::size_t BLOCK = std::size_t{64} * 1024;
constexpr std::size_t JOURNAL_BLOCK = std::size_t{4} * 1024 * 1024;
constexpr off_t EARLY_WRITEBACK = off_t{8} * 1024 * 1024;
constexpr const char* STORE = "account.dat";
constexpr const char* SCRATCH = "Temp.dat";
constexpr const char* JOURNAL = "account.log";

std::int32_t int32At(const unsigned char* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void putInt32(unsigned char* p, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Calls `visit(record, offset)` for every whole record until it returns false.
template <typename Visit>
bool forEachRecord(int fd, Visit visit) {
    std::vector<unsigned char> block(BLOCK);
    off_t offset = 0;
    std::size_t kept = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data() + kept, BLOCK - kept, offset);
        if (n < 0) return false;
        if (n == 0) return true;
        offset += n;
        const std::size_t have = kept + static_cast<std::size_t>(n);
        const std::size_t whole = have - have % RECORD;
        const off_t blockStart = offset - static_cast<off_t>(have);
        for (std::size_t at = 0; at < whole; at += RECORD) {
            if (!visit(block.data() + at, blockStart + static_cast<off_t>(at))) return true;
        }
        kept = have - whole;
        std::memmove(block.data(), block.data() + whole, kept);
    }
}

bool parseNumber(const char* text, std::int32_t& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc{} && result.ptr == end;
}

int probeRead(int fd) {
    std::vector<char> block(BLOCK);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) return 1;
        if (n == 0) return 0;
    }
}

int probeScan(int fd, std::int32_t no) {
    std::size_t matches = 0;
    const bool ok = forEachRecord(fd, [&](const unsigned char* record, off_t) {
        if (int32At(record) == no) ++matches;
        return true;
    });
    std::printf("%zu\n", matches);
    return ok ? 0 : 1;
}

int syncDirectory() {
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) return 1;
    return ::close(dir) == 0 ? 0 : 1;
}

int probeUpdate(int fd, std::int32_t no) {
    unsigned char found[RECORD];
    off_t at = -1;
    if (!forEachRecord(fd, [&](const unsigned char* record, off_t offset) {
            if (int32At(record) != no) return true;
            std::memcpy(found, record, RECORD);
            at = offset;
            return false;
        })) {
        return 1;
    }
    if (at < 0) return 1;
    putInt32(found + 56, int32At(found + 56) + 100);
    if (::pwrite(fd, found, RECORD, at) != static_cast<ssize_t>(RECORD)) return 1;
    return ::fsync(fd) == 0 ? syncDirectory() : 1;
}

int probeList(int fd) {
    constexpr std::size_t OUT = 1 << 20;
    constexpr std::size_t ROW_MAX = 11 + 10 + 50 + 10 + 1 + 11 + 1;
    std::vector<char> out(OUT);
    std::size_t used = 0;
    const char head[] =
        "\n\n\t\tACCOUNT HOLDER LIST\n\n"
        "====================================================\n"
        "A/c no.      NAME           Type  Balance\n"
        "====================================================\n";
    std::memcpy(out.data(), head, sizeof head - 1);
    used = sizeof head - 1;
    bool written = true;
    const bool ok = forEachRecord(fd, [&](const unsigned char* record, off_t) {
        if (OUT - used < ROW_MAX) {
            written = written && writeAll(1, out.data(), used);
            used = 0;
        }
        char* p = out.data() + used;
        p = std::to_chars(p, p + 11, int32At(record)).ptr;
        p = std::fill_n(p, 10, ' ');
        const void* nul = std::memchr(record + 4, 0, 50);
        const std::size_t nameLength = nul != nullptr ? static_cast<std::size_t>(
                                                            static_cast<const unsigned char*>(nul) -
                                                            (record + 4))
                                                      : 50;
        p = std::copy_n(reinterpret_cast<const char*>(record + 4), nameLength, p);
        p = std::fill_n(p, 10, ' ');
        *p++ = static_cast<char>(record[60]);
        char digits[11];
        const auto width = static_cast<std::size_t>(
            std::to_chars(digits, digits + 11, int32At(record + 56)).ptr - digits);
        if (width < 6) p = std::fill_n(p, 6 - width, ' ');
        p = std::copy_n(digits, width, p);
        *p++ = '\n';
        used = static_cast<std::size_t>(p - out.data());
        return true;
    });
    written = written && writeAll(1, out.data(), used);
    return ok && written ? 0 : 1;
}

int probeAppend(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 1;
    unsigned char record[RECORD] = {};
    putInt32(record, 424242);
    std::memcpy(record + 4, "New Holder", sizeof "New Holder");
    putInt32(record + 56, 100);
    record[60] = 'S';
    const off_t end = st.st_size - st.st_size % static_cast<off_t>(RECORD);
    if (::pwrite(fd, record, RECORD, end) != static_cast<ssize_t>(RECORD)) return 1;
    return ::fsync(fd) == 0 ? syncDirectory() : 1;
}

// Copies bytes [from, from + size) of `in` to `out` at `to` by the kernel, and what it
// refuses through this process.
bool kernelCopy(int in, off_t from, int out, off_t to, off_t size) {
    while (size > 0) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(size), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size -= n;
    }
    std::vector<unsigned char> block(BLOCK);
    while (size > 0) {
        const auto want = static_cast<std::size_t>(
            std::min<off_t>(size, static_cast<off_t>(BLOCK)));
        const ssize_t n = ::pread(in, block.data(), want, from);
        if (n <= 0 || ::pwrite(out, block.data(), static_cast<std::size_t>(n), to) != n) {
            return false;
        }
        from += n;
        to += n;
        size -= n;
    }
    return true;
}

// The runs of records not numbered `no` go by the kernel's copy, each as one call.
bool copyByKernel(int fd, int out, std::int32_t no) {
    off_t runStart = 0;
    off_t written = 0;
    bool copied = true;
    off_t end = 0;
    const bool ok = forEachRecord(fd, [&](const unsigned char* record, off_t offset) {
        end = offset + static_cast<off_t>(RECORD);
        if (int32At(record) != no) return true;
        copied = copied && kernelCopy(fd, runStart, out, written, offset - runStart);
        written += offset - runStart;
        runStart = end;
        return true;
    });
    return ok && copied && kernelCopy(fd, runStart, out, written, end - runStart);
}

bool copyByBlocks(int fd, int out, std::int32_t no) {
    std::vector<unsigned char> buffer;
    buffer.reserve(BLOCK);
    bool written = true;
    const bool ok = forEachRecord(fd, [&](const unsigned char* record, off_t) {
        if (int32At(record) == no) return true;
        if (buffer.size() + RECORD > BLOCK) {
            written = written && writeAll(out, buffer.data(), buffer.size());
            buffer.clear();
        }
        buffer.insert(buffer.end(), record, record + RECORD);
        return true;
    });
    return ok && written && writeAll(out, buffer.data(), buffer.size());
}

int probeCopy(int fd, std::int32_t no, bool byKernel) {
    ::unlink(SCRATCH);
    const int out = ::open(SCRATCH, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) return 1;
    const bool copied = byKernel ? copyByKernel(fd, out, no) : copyByBlocks(fd, out, no);
    if (!copied || ::fsync(out) != 0 || ::close(out) != 0) return 1;
    if (std::rename(SCRATCH, STORE) != 0) return 1;
    return syncDirectory();
}

// Writes `size` bytes of `fill` to a new file, in `block`-sized writes, and syncs it and
// the directory; `early`: the disk is asked to start writing every 8 MiB.
int writeNewFile(const char* name, off_t size, std::size_t block, unsigned char fill, bool early) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    const std::vector<unsigned char> bytes(block, fill);
    off_t written = 0;
    off_t started = 0;
    bool ok = true;
    while (ok && written < size) {
        const auto part = static_cast<std::size_t>(
            std::min<off_t>(size - written, static_cast<off_t>(block)));
        ok = writeAll(fd, bytes.data(), part);
        written += static_cast<off_t>(part);
        if (early && written - started >= EARLY_WRITEBACK) {
            (void)::sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
            started = written;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) return 1;
    return syncDirectory();
}

int probeImport(const char* records, const char* journalBytes) {
    std::int64_t n = 0;
    std::int64_t bytes = 0;
    const auto parsed = [](const char* text, std::int64_t& value) {
        const char* end = text + std::strlen(text);
        const auto result = std::from_chars(text, end, value);
        return result.ec == std::errc{} && result.ptr == end && value >= 0;
    };
    if (!parsed(records, n) || !parsed(journalBytes, bytes)) return 2;
    if (writeNewFile(STORE, n * static_cast<std::int64_t>(RECORD), BLOCK, 'r', true) != 0) {
        return 1;
    }
    return writeNewFile(JOURNAL, bytes, JOURNAL_BLOCK, 'j', false);
}

// The journal line of a change, appended and synced. A journal made here has its
// directory synced, as the program does.
int appendJournalLine() {
    const int journal = ::open(JOURNAL, O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool created = journal < 0;
    const int fd = created ? ::open(JOURNAL, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                           : journal;
    if (fd < 0) return 1;
    const char line[] =
        "2026-12-21T12:00:00Z,user,tallykeep,deposit,424242,New Holder,S,200,100,,,\r\n";
    const bool ok = writeAll(fd, line, sizeof line - 1) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) return 1;
    return created ? syncDirectory() : 0;
}

// The jobs on the store open on `fd`; 2 for a job there is none of.
int probeStore(const std::string& job, int fd, std::int32_t no) {
    if (job == "read") return probeRead(fd);
    if (job == "scan") return probeScan(fd, no);
    if (job == "update") return probeUpdate(fd, no);
    if (job == "list") return probeList(fd);
    if (job == "append") return probeAppend(fd);
    if (job == "copy" || job == "copy-blocks") return probeCopy(fd, no, job == "copy");
    return 2;
}

int usage() {
    (void)std::fprintf(stderr,
                       "usage: tallykeep_bench_probe read|scan NO|update NO|list|append|copy NO|"
                       "copy-blocks NO|import N BYTES\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string job = argv[1];
    if (job == "import") {
        const int status = argc == 4 ? probeImport(argv[2], argv[3]) : 2;
        if (status == 1) (void)std::fprintf(stderr, "tallykeep_bench_probe import failed\n");
        return status == 2 ? usage() : status;
    }
    const bool copies = job == "copy" || job == "copy-blocks";
    const bool needsNumber = job == "scan" || job == "update" || copies;
    std::int32_t no = 0;
    if (needsNumber != (argc == 3) || (needsNumber && !parseNumber(argv[2], no))) return usage();
    const bool writes = job == "update" || job == "append";
    const int fd = ::open(STORE, (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        std::perror(STORE);
        return 1;
    }
    int status = probeStore(job, fd, no);
    if (status == 2) return usage();
    if (status == 0 && (writes || copies)) status = appendJournalLine();
    ::close(fd);
    if (status != 0) (void)std::fprintf(stderr, "tallykeep_bench_probe %s failed\n", job.c_str());
    return status;
}
