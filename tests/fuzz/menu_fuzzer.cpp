// libFuzzer target: arbitrary standard input through the whole menu dialogue, run
// in-process against a small store in a scratch directory. Whatever the input, the
// program must not crash, hang or trip a sanitizer, and the store must stay a whole
// number of records (or keep the torn tail it started with) with no scratch file left
// behind. The input's length picks the store: three records, the same with a torn tail,
// an empty store, or none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "account/account.h"
#include "account/scratch_names.h"
#include "console/console.h"
#include "shell/menu.h"

namespace {

// Three records, the second with gap bytes set, as a small store to work on.
std::string smallStore() {
    std::string bytes;
    const struct {
        std::int32_t no;
        const char* name;
        char type;
        std::int32_t balance;
        char gap;
    } rows[] = {{1, "Ann", 'S', 100, 0}, {2, "Bob", 'C', 2147483600, 'g'}, {3, "Cy", 'S', -5, 0}};
    for (const auto& row : rows) {
        std::string record(RECORD_SIZE, row.gap);
        for (int i = 0; i < 4; ++i) {
            record[static_cast<std::size_t>(i)] = static_cast<char>(
                (static_cast<std::uint32_t>(row.no) >> (8 * i)) & 0xFF);
            record[static_cast<std::size_t>(56 + i)] = static_cast<char>(
                (static_cast<std::uint32_t>(row.balance) >> (8 * i)) & 0xFF);
        }
        const std::string name = row.name;
        record.replace(4, name.size(), name);
        record[4 + name.size()] = '\0';
        record[60] = row.type;
        bytes += record;
    }
    return bytes;
}

void writeStore(const std::string& bytes) {
    const int fd = ::open("account.dat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("cannot write the store");
        std::abort();
    }
    ::close(fd);
}

// The scratch directory the program works in, and the directory libFuzzer runs in (its
// corpus and crash files are named relative to it).
int scratchDir = -1;
int fuzzerDir = -1;
std::string scratchPath;

void removeScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath, ignored);
}

std::optional<std::string> readStore() {
    const int fd = ::open("account.dat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0)
        bytes.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tallykeep-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("cannot make the scratch directory");
        std::abort();
    }
    scratchPath = pattern;
    std::atexit(removeScratchDir);
    scratchDir = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fuzzerDir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scratchDir < 0 || fuzzerDir < 0) {
        std::perror("cannot open the directories");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string records = smallStore();
    static const std::string tornTail = "torn piece";
    if (::fchdir(scratchDir) != 0) std::abort();
    removeLeftoverScratchFiles(".");
    ::unlink("account.dat");
    const std::size_t variant = size % 4;
    if (variant == 0) writeStore(records);
    if (variant == 1) writeStore(records + tornTail);
    if (variant == 2) writeStore("");

    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream output;
    std::streambuf* const oldIn = std::cin.rdbuf(input.rdbuf());
    std::streambuf* const oldOut = std::cout.rdbuf(output.rdbuf());
    std::cin.clear();
    std::cout.clear();
    resetConsoleState();
    const int status = exitCode(runMenu());
    std::cin.rdbuf(oldIn);
    std::cout.rdbuf(oldOut);
    std::cout.clear();

    const std::optional<std::string> after = readStore();
    if (!after && variant != 3) {
        std::fprintf(stderr, "the store is gone\n");
        std::abort();
    }
    // A torn tail that nothing wrote over stays as it was, behind whole records.
    const std::size_t tail = after ? after->size() % RECORD_SIZE : 0;
    const bool keptItsTornTail = variant == 1 && tail == tornTail.size() &&
                                 after->compare(after->size() - tail, tail, tornTail) == 0;
    if (tail != 0 && !keptItsTornTail) {
        std::fprintf(stderr, "the store holds %zu bytes, not whole records\n", after->size());
        std::abort();
    }
    if (!findLeftoverScratchFiles(".").empty()) {
        std::fprintf(stderr, "a scratch file was left behind\n");
        std::abort();
    }
    if (status != 0 && status != 1) {
        std::fprintf(stderr, "exit status %d\n", status);
        std::abort();
    }
    if (::fchdir(fuzzerDir) != 0) std::abort();
    return 0;
}
