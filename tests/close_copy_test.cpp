// A close on small ext4 and xfs file systems on loop devices, where the kernel's copy of
// the records before the closed one really runs: the new store is byte for byte the old
// one without the record, and on xfs (made with reflink) its whole blocks before the
// closed record are the old store's blocks, shared, not written again.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/real_power_cut.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t RECORDS = 20000;
constexpr std::int32_t CLOSED = 18000;  // 90% of the way in
constexpr std::uint64_t FS_BLOCK = 4096;

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of `file` in extents that another file shares, as FIEMAP reports them.
std::uint64_t sharedBytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    constexpr std::uint32_t EXTENTS = 256;
    std::vector<unsigned char> buffer(sizeof(fiemap) + EXTENTS * sizeof(fiemap_extent));
    std::uint64_t shared = 0;
    std::uint64_t from = 0;
    for (bool last = false; !last;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        auto* map = reinterpret_cast<fiemap*>(buffer.data());
        map->fm_start = from;
        map->fm_length = FIEMAP_MAX_OFFSET - from;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = EXTENTS;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) shared += extent.fe_length;
            from = extent.fe_logical + extent.fe_length;
            last = (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
    }
    ::close(fd);
    return shared;
}

class CloseOnRealFileSystem : public testing::TestWithParam<std::string> {};

TEST_P(CloseOnRealFileSystem, KeepsEveryOtherRecordAndOnXfsSharesTheBlocksBeforeTheClosed) {
    const std::string& kind = GetParam();
    SKIP_WITHOUT_FILE_SYSTEM(kind, "the close on " + kind);
    RealFileSystem disk(kind);
    std::string before;
    for (std::int32_t n = 1; n <= RECORDS; ++n) {
        before += storedRecord(n, "Holder " + std::to_string(n), n % 2 == 0 ? 'C' : 'S', n * 7,
                               static_cast<unsigned char>(n));
    }
    {
        std::ofstream out(disk.root() / "account.dat", std::ios::binary);
        out << before;
    }
    // A second name keeps the old store's blocks after the close, so that what the new
    // store shares with it can be seen.
    fs::create_hard_link(disk.root() / "account.dat", disk.root() / "kept.dat");
    disk.sync();

    const RunResult run = runCommand(
        disk.root(), Command{{mainProgram()}, {}, "6\n" + std::to_string(CLOSED) + "\n\n8\n\n"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, MENU + screen::ACCOUNT_PROMPT + screen::DELETED + MENU + CREDITS);
    EXPECT_TRUE(sameStore(contentsOf(disk.root() / "account.dat"), withoutAccount(before, CLOSED)));
    EXPECT_TRUE(sameStore(contentsOf(disk.root() / "kept.dat"), before));
    for (const fs::directory_entry& entry : fs::directory_iterator(disk.root())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("Temp.dat")) << entry.path();
    }

    const std::uint64_t prefix = std::uint64_t{CLOSED - 1} * 64;
    const std::uint64_t shared = sharedBytes(disk.root() / "account.dat");
    if (kind == "xfs") {
        EXPECT_GE(shared, prefix / FS_BLOCK * FS_BLOCK) << "the kept records were written again";
    } else {
        EXPECT_EQ(shared, 0U);
    }
}

// The records kept after the first one closed go to the new store a run at a time,
// straight from the scan's blocks: the run between two records of the number, longer
// than the 8 MiB of one kernel's copy, and none after a last record of it; a torn tail
// stays out.
TEST_P(CloseOnRealFileSystem, CopiesEveryRunAfterTheClosedRecordAndLeavesTheTornTailOut) {
    const std::string& kind = GetParam();
    SKIP_WITHOUT_FILE_SYSTEM(kind, "the close on " + kind);
    RealFileSystem disk(kind);
    constexpr std::int32_t MANY = 140000;  // 8.96 MB
    constexpr std::int32_t REPEATED = 1000;
    std::string before;
    for (std::int32_t n = 1; n <= MANY; ++n) {
        const bool again = n == 139000 || n == MANY;
        before += storedRecord(again ? REPEATED : n, "Holder " + std::to_string(n), 'S', n,
                               static_cast<unsigned char>(n));
    }
    before += std::string(10, 'x');
    {
        std::ofstream out(disk.root() / "account.dat", std::ios::binary);
        out << before;
    }
    disk.sync();

    const RunResult run = runCommand(
        disk.root(), Command{{mainProgram()}, {}, "6\n" + std::to_string(REPEATED) + "\n\n8\n\n"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, MENU + screen::ACCOUNT_PROMPT + screen::DELETED + MENU + CREDITS);
    const std::string after = contentsOf(disk.root() / "account.dat");
    EXPECT_EQ(after.size(), std::size_t{MANY - 3} * 64);
    EXPECT_TRUE(sameStore(after, withoutAccount(before, REPEATED)));
    EXPECT_EQ(occurrences(contentsOf(disk.root() / "account.log"), ",close,1000,"), 3U);
}

INSTANTIATE_TEST_SUITE_P(Ext4AndXfs, CloseOnRealFileSystem, testing::Values("ext4", "xfs"),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
