// libFuzzer target: arbitrary standard input through the whole menu dialogue, run
// in-process against a small store in a scratch directory. Whatever the input, the
// program must not crash, hang or trip a sanitizer, and the store must stay a whole
// number of records with no scratch file left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "account/account.h"
#include "shell/console.h"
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
            record[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(row.no) >> (8 * i)) & 0xFF);
            record[static_cast<std::size_t>(56 + i)] =
                static_cast<char>((static_cast<std::uint32_t>(row.balance) >> (8 * i)) & 0xFF);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallykeep-fuzz-XXXXXX").string();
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
    static const std::string store = smallStore();
    if (::fchdir(scratchDir) != 0) std::abort();
    writeStore(store);
    ::unlink("Temp.dat");

    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream output;
    std::streambuf* const oldIn = std::cin.rdbuf(input.rdbuf());
    std::streambuf* const oldOut = std::cout.rdbuf(output.rdbuf());
    std::cin.clear();
    std::cout.clear();
    resetConsoleState();
    const int status = runMenu();
    std::cin.rdbuf(oldIn);
    std::cout.rdbuf(oldOut);
    std::cout.clear();

    struct stat st {};
    if (::stat("account.dat", &st) != 0) {
        std::fprintf(stderr, "the store is gone\n");
        std::abort();
    }
    if (st.st_size % static_cast<off_t>(RECORD_SIZE) != 0) {
        std::fprintf(stderr, "the store holds %lld bytes, not whole records\n",
                     static_cast<long long>(st.st_size));
        std::abort();
    }
    if (::access("Temp.dat", F_OK) == 0) {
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
