#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>

#include "tests/support/fault_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using screen::ACCOUNT_PROMPT;
using screen::DELETED;
using screen::NOT_FOUND;
using screen::OPEN_FAILURE;

// Distinct gap bytes per record show that a close copies every kept byte as it was.
const std::string ONE = storedRecord(1, "One", 'S', 10, 0x11);
const std::string TWO = storedRecord(2, "Two", 'C', 20, 0x22);
const std::string THREE = storedRecord(3, "Three", 'S', 30, 0x33);
// Shares number 2 with TWO but differs in name, type, balance and gap bytes, so a close that
// stopped at the first match would leave a record the comparison notices.
const std::string TWO_AGAIN = storedRecord(2, "Two again", 'S', 40, 0x44);

// The empty line after the number answers the pause that follows the result, and 8 then leaves the
// menu. For "2" the input is "6\n2\n\n8\n\n"; without the empty line the 8 would be taken by the
// pause.
std::string closeSession(const std::string& number) { return "6\n" + number + "\n\n8\n\n"; }

// Tells a rewritten store from an untouched one: a store replaced by renaming a new file over it
// gets another inode number even when its bytes are equal. A failed stat gives 0.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Close, DropsEveryRecordWithTheNumberAndKeepsTheRestAsTheyWere) {
    struct Case {
        const char* what;
        std::string before;
        const char* number;
        std::string after;
    };
    // A record takes 64 bytes, so the 10 bytes of 'x' cannot be one; closing 1 in that store
    // leaves TWO alone, 64 bytes. Closing the only record leaves an empty store, not a missing
    // one: the file name is still expected below.
    const Case cases[] = {
        {"duplicates", ONE + TWO + THREE + TWO_AGAIN, "2", ONE + THREE},
        {"the first record", ONE + TWO + THREE, "1", TWO + THREE},
        {"the last record", ONE + TWO + THREE, "3", ONE + TWO},
        {"the only record", ONE, "1", ""},
        {"a torn tail is not carried over", ONE + TWO + std::string(10, 'x'), "1", TWO},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(c.before);
        const RunResult run = dir.run(mainProgram(), closeSession(c.number));
        EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS) << c.what;
        EXPECT_EQ(dir.store(), c.after) << c.what;
        // The exact list shows that no scratch file stays behind and that a successful close adds
        // the journal, account.log.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"})) << c.what;
    }
}

TEST(Close, AMissingNumberTouchesNoFile) {
    ProgramDir dir;
    // The torn tail stays here, unlike in a close that succeeds, because with no match there is
    // nothing to replace the store with. No journal entry is made either, so account.log must not
    // appear.
    dir.writeStore(ONE + TWO + std::string(10, 'x'));
    const ino_t before = inodeOf(dir.path() / "account.dat");
    const RunResult run = dir.run(mainProgram(), closeSession("5"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + NOT_FOUND + MENU + CREDITS);
    EXPECT_EQ(dir.store(), ONE + TWO + std::string(10, 'x'));
    EXPECT_EQ(inodeOf(dir.path() / "account.dat"), before) << "the store was not rewritten";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
}

TEST(Close, AfterClosingTheOnlyAccountTheRegisterIsEmpty) {
    ProgramDir dir;
    dir.writeStore(ONE);
    const RunResult run = dir.run(mainProgram(), "6\n1\n\n5\n\n4\n1\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + screen::LIST_HEAD + MENU +
                           ACCOUNT_PROMPT + screen::BALANCE_HEAD + screen::NO_SUCH_ACCOUNT + MENU +
                           CREDITS);
    EXPECT_EQ(dir.store(), "");
}

TEST(Close, NoFileOfTheUsersIsTouchedWhateverItsName) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO);
    dir.writeFile("Temp.dat", std::string(1000, 'z'));
    dir.writeFile("Temp.dat.short", "not a scratch file's name");
    dir.writeFile("Temp-account.dat-abc123", "nor this");
    // Named as a scratch file, but without the mark the program's scratch files carry,
    // read-only or not.
    dir.writeFile("Temp.dat.backup", "the user's own");
    dir.writeFile("Temp.dat.2024v1", "read-only");
    // Replaces the whole mode, leaving 0400, so the file differs from Temp.dat.backup in being
    // read-only and still must not be taken for a scratch file.
    std::filesystem::permissions(dir.path() / "Temp.dat.2024v1",
                                 std::filesystem::perms::owner_read);
    dir.writeFile("precious", "keep me");
    // Named as a scratch file, but a link, or a file with a second name: not one the
    // program made.
    std::filesystem::create_symlink("precious", dir.path() / "Temp.dat.Link01");
    dir.writeFile("kept", "a file with two names");
    std::filesystem::create_hard_link(dir.path() / "kept", dir.path() / "Temp.dat.Hard01");
    // Taken once all the decoys exist, so that the journal is the one name the close may add.
    const std::vector<std::string> before = dir.names();
    const RunResult run = dir.run(mainProgram(), closeSession("1"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    EXPECT_EQ(dir.store(), TWO);
    std::vector<std::string> after = before;
    after.emplace_back("account.log");
    // The names are compared in order, and account.log was appended at the end, so the expected
    // list has to be sorted again.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(dir.names(), after);
    EXPECT_EQ(dir.readFile("Temp.dat"), std::string(1000, 'z'));
    EXPECT_EQ(dir.readFile("Temp.dat.short"), "not a scratch file's name");
    EXPECT_EQ(dir.readFile("Temp-account.dat-abc123"), "nor this");
    EXPECT_EQ(dir.readFile("Temp.dat.backup"), "the user's own");
    EXPECT_EQ(dir.readFile("Temp.dat.2024v1"), "read-only");
    EXPECT_EQ(dir.readFile("Temp.dat.Link01"), "keep me");
    // Reading through the link gives the text of "precious" and would also succeed on a plain
    // copy, so the link itself is checked as well.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "Temp.dat.Link01"));
    EXPECT_EQ(dir.readFile("Temp.dat.Hard01"), "a file with two names");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "account.dat"));
}

// A copy killed in the middle of a close leaves its scratch file, under a name of its
// own; the check reports it, and the next close removes it, but never one that a live
// copy holds.
TEST(Close, AKilledCopysScratchFileIsReportedAndRemovedButNotALiveCopys) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO + THREE);
    // Killed just before the new store is synced, that is, once it is written whole.
    const RunResult killed = runWithFault(dir, mainProgram(), closeSession("1"),
                                          faultAt("fsync", 1, "kill-before"));
    ASSERT_EQ(killed.signal, SIGKILL);
    // The rename comes after the sync, so a kill at this point leaves the old store under its name
    // with all three records.
    EXPECT_EQ(dir.store(), ONE + TWO + THREE);
    std::vector<std::string> names = dir.names();
    // Just two names also means that the journal had not been written yet. The leftover comes
    // first because 'T' sorts before 'a'; the index below relies on that order.
    ASSERT_EQ(names.size(), 2U) << names.size();
    ASSERT_EQ(names[1], "account.dat");
    const std::string leftover = names[0];
    EXPECT_TRUE(std::regex_match(leftover, std::regex("Temp\\.dat\\.[A-Za-z0-9]{6}"))) << leftover;
    EXPECT_EQ(dir.readFile(leftover), TWO + THREE);

    // A scratch file that a live copy is building, marked and locked as the program
    // marks and locks it.
    dir.writeLeftoverScratchFile("Temp.dat.Live01", "being built");
    // The lock belongs to this open descriptor and lasts until it is closed at the end of the
    // test, so it covers both runs below. O_CLOEXEC keeps the descriptor out of the programs
    // started meanwhile.
    const int live = ::open((dir.path() / "Temp.dat.Live01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    RunOptions check;
    check.arguments = {"--check"};
    const RunResult checked = dir.run(mainProgram(), "", check);
    // TWO and THREE make 2 * 64 = 128 bytes, and the balances add up to 10 + 20 + 30 = 60. The
    // locked Temp.dat.Live01 is not reported, since its builder still counts as running.
    EXPECT_EQ(checked.out, "leftover scratch file " + leftover +
                               ", 128 bytes: the next close or import removes it\n"
                               "3 records, total balance 60\n");
    EXPECT_EQ(checked.exitStatus, 0);

    // This close must remove the killed copy's leftover, pass over the locked file and still do
    // its own work.
    const RunResult run = dir.run(mainProgram(), closeSession("3"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    EXPECT_EQ(dir.store(), ONE + TWO);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"Temp.dat.Live01", "account.dat", "account.log"}));
    EXPECT_EQ(dir.readFile("Temp.dat.Live01"), "being built");
    ::close(live);
}

TEST(Close, WithNoStoreCreatesNoFile) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), closeSession("1"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + OPEN_FAILURE + MENU + CREDITS);
    // Opening the store for a close must not create it, and no scratch file or journal may come of
    // the failure.
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(Close, KeepsTheStoresPermissionBits) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO);
    // The store is replaced by a new file, so its mode has to be carried over. With 0640 the
    // group's read bit would be lost if the new file were simply private to its owner.
    std::filesystem::permissions(dir.path() / "account.dat",
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_read);
    dir.run(mainProgram(), closeSession("2"));
    EXPECT_EQ(std::filesystem::status(dir.path() / "account.dat").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

TEST(Close, ACopyThatCannotBeWrittenLeavesTheStoreAsItWas) {
    const std::string before = ONE + TWO + THREE + TWO_AGAIN;
    ProgramDir dir;
    dir.writeStore(before);
    // The limit of 100 lies below the 192 bytes of the three records to be kept, so writing the
    // copy fails with EFBIG, whose text is the reason shown.
    const RunResult run = dir.run(mainProgram(), closeSession("1"), RunOptions{100, {}});
    EXPECT_EQ(run.out,
              MENU + ACCOUNT_PROMPT + "\n\nRecord not deleted: File too large" + MENU + CREDITS);
    EXPECT_EQ(dir.store(), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
}

// The records before the closed one go to the scratch file by the kernel's copy, in parts
// of 8 MiB: the first watched writes of a close. Where the kernel refuses it, or copies
// less than asked, the copy through the program goes on from there and makes the same
// store; any other failure of it is the close's failure, and the old store stays.
TEST(Close, TheKernelsCopyRefusedOrCutShortGoesOnThroughTheProgram) {
    // 131074 records: the first part is 8 MiB, the second one record.
    std::string large;
    for (std::int32_t n = 1; n <= 131074; ++n) {
        large += storedRecord(n, "Holder " + std::to_string(n), n % 2 == 0 ? 'C' : 'S', n,
                              static_cast<unsigned char>(n));
    }
    const std::string small = ONE + TWO + THREE + TWO_AGAIN;
    struct Case {
        const char* what;
        const std::string& before;
        const char* number;
        long write;  // the watched write hit
        const char* mode;
        int error;
        bool closes;
    };
    const Case cases[] = {
        {"another file system", small, "3", 1, "once", EXDEV, true},
        {"a kernel without the call", small, "3", 1, "once", ENOSYS, true},
        {"a file system that cannot copy", small, "3", 1, "once", EOPNOTSUPP, true},
        {"a range it cannot copy", small, "3", 1, "once", EINVAL, true},
        {"a short copy", small, "3", 1, "short", 0, true},
        {"the second part refused", large, "131074", 2, "once", EXDEV, true},
        {"the first part short", large, "131074", 1, "short", 0, true},
        {"a full disk", small, "3", 1, "once", ENOSPC, false},
        {"a failing disk from the copy on", small, "3", 1, "always", EIO, false},
        {"a failing disk at the second part", large, "131074", 2, "once", EIO, false},
        // Closing 2 copies ONE, then writes THREE, kept between the two records numbered 2.
        {"a failing disk at the records after the closed one", small, "2", 2, "once", EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(c.before);
        const Fault fault = faultAt("write", c.write, c.mode, std::to_string(c.error));
        FaultReport report;
        const RunResult run = runWithFault(dir, mainProgram(), closeSession(c.number), fault,
                                           &report);
        EXPECT_EQ(report.injected, 1);
        if (c.closes) {
            EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
            EXPECT_TRUE(sameStore(dir.store(), withoutAccount(c.before, std::stoi(c.number))));
        } else {
            EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + "\n\nRecord not deleted: " +
                                   std::strerror(c.error) + MENU + CREDITS);
            EXPECT_TRUE(sameStore(dir.store(), c.before));
        }
        EXPECT_FALSE(dir.holdsScratchFile());
    }
}

}  // namespace
