// The store's locks as the program's own readers and writers see them, with this test
// playing the other copy of the program.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "account/store.h"

namespace {

namespace fs = std::filesystem;

// Runs the test inside a fresh directory holding a store of one record.
class StoreLockTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the directory's real name over the X's in place, so the string must be
        // writable and serves as the path afterwards.
        std::string pattern = (fs::temp_directory_path() / "tallykeep-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        saved_ = fs::current_path();
        // openStore takes no path, so the working directory decides which store it opens.
        fs::current_path(dir_);
        std::ofstream(STORE_FILE, std::ios::binary) << std::string(RECORD_SIZE, 'r');
    }
    void TearDown() override {
        // Leaving first keeps the process out of a deleted directory, where the next SetUp could
        // not read its current path.
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }

    // A lock taken the way the other copy takes it; -1 when it was refused.
    static int otherCopyLocks(int operation) {
        const int fd = ::open(STORE_FILE, O_RDONLY | O_CLOEXEC);
        // flock ties a lock to the open that took it, so this second open conflicts with the
        // program's own even within one process. LOCK_NB turns a wait into a refusal, without
        // which the test would hang.
        if (fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

private:
    fs::path dir_;
    fs::path saved_;
};

TEST_F(StoreLockTest, ReadersShareAndWritersAreAlone) {
    const struct {
        StoreAccess access;
        int otherCopyHolds;
        bool granted;
    } cases[] = {
        {StoreAccess::Read, LOCK_SH, true},     {StoreAccess::Read, LOCK_EX, false},
        {StoreAccess::Inspect, LOCK_SH, true},  {StoreAccess::Inspect, LOCK_EX, false},
        {StoreAccess::Replace, LOCK_SH, false}, {StoreAccess::Replace, LOCK_EX, false},
    };
    for (const auto& c : cases) {
        const int held = otherCopyLocks(c.otherCopyHolds);
        ASSERT_GE(held, 0);
        // The file goes out of scope with its case; a granted lock that outlived it would make the
        // next case's LOCK_EX fail.
        const StoreFile file = openStore(c.access);
        EXPECT_EQ(file.isOpen(), c.granted) << static_cast<int>(c.access);
        EXPECT_EQ(file.openStatus().busy(), !c.granted) << static_cast<int>(c.access);
        ::close(held);
    }
}

TEST_F(StoreLockTest, TheLockLastsUntilTheStoreIsClosed) {
    StoreFile reader = openStore(StoreAccess::Read);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(otherCopyLocks(LOCK_EX), -1);
    // Closed again before the reader is, so the exclusive lock below depends on the reader's lock
    // alone.
    const int sharing = otherCopyLocks(LOCK_SH);
    EXPECT_GE(sharing, 0);
    ::close(sharing);
    reader.close();
    const int after = otherCopyLocks(LOCK_EX);
    EXPECT_GE(after, 0);
    ::close(after);

    StoreFile writer = openStore(StoreAccess::Replace);
    ASSERT_TRUE(writer.isOpen());
    // Even a shared lock is refused now, which tells the writer's lock from a reader's.
    EXPECT_EQ(otherCopyLocks(LOCK_SH), -1);
}

TEST_F(StoreLockTest, BusyAndMissingAreToldApart) {
    const int held = otherCopyLocks(LOCK_EX);
    ASSERT_GE(held, 0);
    const StoreStatus busy = openStore(StoreAccess::Read).openStatus();
    EXPECT_TRUE(busy.busy());
    EXPECT_STREQ(busy.reason(), "the register is in use by another copy of the program");
    ::close(held);

    fs::remove(STORE_FILE);
    // The same call with nobody holding a lock: the status must carry the system's error instead
    // of busy.
    const StoreStatus missing = openStore(StoreAccess::Read).openStatus();
    EXPECT_FALSE(missing.busy());
    EXPECT_EQ(missing.error, ENOENT);
}

}  // namespace
