#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/program_run.h"

namespace {

const std::string ACCOUNT_PROMPT = "\n\n\t\t\tEnter The account No. : ";
const std::string OPEN_FAILURE = "File could not be open !! Press any Key...";
const std::string DELETED = "\n\nRecord Deleted ..";
const std::string NOT_FOUND = "\n\n\t\t\tRecord Not Found ";

// Distinct gap bytes per record show that a close copies every kept byte as it was.
const std::string ONE = storedRecord(1, "One", 'S', 10, 0x11);
const std::string TWO = storedRecord(2, "Two", 'C', 20, 0x22);
const std::string THREE = storedRecord(3, "Three", 'S', 30, 0x33);
const std::string TWO_AGAIN = storedRecord(2, "Two again", 'S', 40, 0x44);

std::string closeSession(const std::string& number) { return "6\n" + number + "\n\n8\n\n"; }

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
        EXPECT_FALSE(dir.exists("Temp.dat")) << c.what;
    }
}

TEST(Close, AMissingNumberTouchesNoFile) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO + std::string(10, 'x'));
    const ino_t before = inodeOf(dir.path() / "account.dat");
    const RunResult run = dir.run(mainProgram(), closeSession("5"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + NOT_FOUND + MENU + CREDITS);
    EXPECT_EQ(dir.store(), ONE + TWO + std::string(10, 'x'));
    EXPECT_EQ(inodeOf(dir.path() / "account.dat"), before) << "the store was not rewritten";
    EXPECT_FALSE(dir.exists("Temp.dat"));
}

TEST(Close, AfterClosingTheOnlyAccountTheRegisterIsEmpty) {
    ProgramDir dir;
    dir.writeStore(ONE);
    const RunResult run = dir.run(mainProgram(), "6\n1\n\n5\n\n4\n1\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU +
                           "\n\n\t\tACCOUNT HOLDER LIST\n\n"
                           "====================================================\n"
                           "A/c no.      NAME           Type  Balance\n"
                           "====================================================\n" +
                           MENU + ACCOUNT_PROMPT + "\n\t\t\tBALANCE DETAILS\n" +
                           "\n\n\t\t\tAccount number does not exist" + MENU + CREDITS);
    EXPECT_EQ(dir.store(), "");
}

TEST(Close, ALeftoverScratchFileIsReplacedAndGone) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO);
    dir.writeFile("Temp.dat", std::string(1000, 'z'));
    const RunResult run = dir.run(mainProgram(), closeSession("1"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    EXPECT_EQ(dir.store(), TWO);
    EXPECT_FALSE(dir.exists("Temp.dat"));
}

TEST(Close, ALeftoverScratchLinkIsNeverFollowed) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO);
    dir.writeFile("precious", "keep me");
    std::filesystem::create_symlink("precious", dir.path() / "Temp.dat");
    const RunResult run = dir.run(mainProgram(), closeSession("1"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    EXPECT_EQ(dir.store(), TWO);
    EXPECT_EQ(dir.readFile("precious"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "account.dat"));
    EXPECT_FALSE(dir.exists("Temp.dat"));
}

TEST(Close, WithNoStoreCreatesNoFile) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), closeSession("1"));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + OPEN_FAILURE + MENU + CREDITS);
    EXPECT_FALSE(dir.exists("account.dat"));
    EXPECT_FALSE(dir.exists("Temp.dat"));
}

TEST(Close, KeepsTheStoresPermissionBits) {
    ProgramDir dir;
    dir.writeStore(ONE + TWO);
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
    const RunResult run = dir.run(mainProgram(), closeSession("1"), RunOptions{100, {}});
    EXPECT_EQ(run.out,
              MENU + ACCOUNT_PROMPT + "\n\nRecord not deleted: File too large" + MENU + CREDITS);
    EXPECT_EQ(dir.store(), before);
    EXPECT_FALSE(dir.exists("Temp.dat"));
}

}  // namespace
