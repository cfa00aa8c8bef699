// Writes a benchmark store of N generated records, and optionally the same accounts as
// comma-separated rows for a database import.
//
//   tallykeep_bench_gen N STORE [CSV]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "account/record_format.h"
#include "bench/generated_records.h"

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;

// Loops because write may take only part of the data. An interrupted call is repeated from the
// same position, and a return of 0 counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Buffers whole blocks and writes them to one descriptor; synced when finished.
class BlockWriter {
public:
    explicit BlockWriter(const char* path)
        : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        buffer_.reserve(BLOCK_SIZE);
    }
    // Only closes the descriptor: bytes still buffered are lost unless finish() ran first.
    ~BlockWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool put(const char* data, std::size_t size) {
        // Flushes before a piece that would not fit, so no piece is split between two flushes.
        // With 64-byte records, 1024 fill the 65536-byte buffer exactly and the 1025th triggers
        // the write.
        if (buffer_.size() + size > BLOCK_SIZE && !flush()) return false;
        buffer_.insert(buffer_.end(), data, data + size);
        return true;
    }
    // Synced, so a benchmark's own fsync later pays only for what the job changed.
    bool finish() {
        if (!flush() || ::fsync(fd_) != 0) return false;
        const int fd = fd_;
        // Given up before the close, so the destructor cannot close the same descriptor again.
        // When the flush or fsync fails, fd_ is kept and the destructor closes it.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    bool flush() {
        const bool ok = writeAll(fd_, buffer_.data(), buffer_.size());
        // Emptied even after a failed write, so those bytes cannot be retried; main stops at the
        // first false.
        buffer_.clear();
        return ok;
    }

    int fd_;
    std::vector<char> buffer_;
};

bool putCsvRow(BlockWriter& csv, const Account& ac) {
    // Generated names have at most 28 characters and a 32-bit number at most 11, so a row needs no
    // more than 55 bytes. Those names contain no comma or quote, so they go out unquoted.
    char row[128];
    char* out = std::to_chars(row, row + 11, ac.accountNo).ptr;
    *out++ = ',';
    const std::size_t nameLength = ac.holderNameLength();
    std::memcpy(out, ac.holderName, nameLength);
    out += nameLength;
    *out++ = ',';
    out = std::to_chars(out, out + 11, ac.balance).ptr;
    *out++ = ',';
    *out++ = ac.accountType;
    *out++ = '\n';
    return csv.put(row, static_cast<std::size_t>(out - row));
}

// Reads errno, so call it straight after the failing step.
int fail(const char* what, const char* path) {
    (void)std::fprintf(stderr, "tallykeep_bench_gen: %s %s: %s\n", what, path,
                       std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        (void)std::fprintf(stderr, "usage: tallykeep_bench_gen N STORE [CSV]\n");
        return 2;
    }
    std::size_t count = 0;
    const std::string countText = argv[1];
    const auto parsed = std::from_chars(countText.data(), countText.data() + countText.size(),
                                        count);
    // from_chars stops at the first non-digit: "12x" yields 12 with the x left over, which the end
    // check refuses. This comes before either output is opened, because opening truncates an
    // existing file.
    if (parsed.ec != std::errc{} || parsed.ptr != countText.data() + countText.size()) {
        (void)std::fprintf(stderr, "tallykeep_bench_gen: not a record count: %s\n", argv[1]);
        return 2;
    }

    BlockWriter store(argv[2]);
    if (!store.isOpen()) return fail("cannot create", argv[2]);
    // Stays null without a CSV argument, which the loop and the final finish test for.
    std::unique_ptr<BlockWriter> csv;
    if (argc == 4) {
        csv = std::make_unique<BlockWriter>(argv[3]);
        if (!csv->isOpen()) return fail("cannot create", argv[3]);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const Account ac = generatedAccount(i);
        const RecordBytes record = encodeNewRecord(ac);
        if (!store.put(reinterpret_cast<const char*>(record.data()), record.size())) {
            return fail("cannot write", argv[2]);
        }
        if (csv && !putCsvRow(*csv, ac)) return fail("cannot write", argv[3]);
    }
    if (!store.finish()) return fail("cannot write", argv[2]);
    if (csv && !csv->finish()) return fail("cannot write", argv[3]);
    return 0;
}
