/*
 * Drives the account form through scripted input and checks two results: the prompts and messages
 * on the screen, and the exact bytes of the store, built for comparison with storedRecord. The
 * form asks for number, name, type and amount in that order, and a blank line then answers the
 * pause before the menu returns. Some tests write a store beforehand, or limit what the run can
 * write, to reach the append and failure paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using screen::ACCOUNT_NOT_SAVED;
using screen::ALT_NAME_PROMPT;
using screen::AMOUNT_PROMPT;
using screen::CREATED;
using screen::NAME_PROMPT;
using screen::NUMBER_PROMPT;
using screen::TYPE_PROMPT;
using screen::WHOLE_NUMBER;

// The screen of a form answered without a mistake. The answers do not appear in it, because the
// captured output holds only what the program prints.
std::string formTranscript(const std::string& namePrompt) {
    return NUMBER_PROMPT + namePrompt + TYPE_PROMPT + AMOUNT_PROMPT;
}

TEST(OpenAccount, CreatesTheStoreWithOneRecord) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), "1\n7\nAnn\nS\n150\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + formTranscript(NAME_PROMPT) + CREATED + MENU + CREDITS);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', 150));
}

TEST(OpenAccount, TheOtherProgramDiffersOnlyInItsNamePrompt) {
    ProgramDir dir;
    const RunResult run = dir.run(altProgram(), "1\n7\nAnn\nS\n150\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + formTranscript(ALT_NAME_PROMPT) + CREATED + MENU + CREDITS);
    EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', 150));
}

TEST(OpenAccount, AppendsInTheOrderEntered) {
    ProgramDir dir;
    // One run opens all three accounts, so the later appends also meet a store that the same
    // process has just extended.
    dir.run(mainProgram(), "1\n1\nAnn\nS\n10\n\n1\n2\nBob\nC\n20\n\n1\n3\nCy\nS\n30\n\n8\n\n");
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 10) + storedRecord(2, "Bob", 'C', 20) +
                               storedRecord(3, "Cy", 'S', 30));
}

TEST(OpenAccount, StoresTheFormAsTyped) {
    struct Case {
        const char* answers;
        std::string record;
    };
    // The type is stored in upper case ('s' becomes 'S') but not checked against a list, so 'X'
    // and '1' are kept. Names keep leading blanks and may be empty, and negative numbers and
    // amounts are accepted. The long case sits on both upper edges: a 49-byte name and the largest
    // 32-bit signed amount.
    const Case cases[] = {
        {"5\nAnn\ns\n0\n", storedRecord(5, "Ann", 'S', 0)},
        {"5\nAnn\nx\n0\n", storedRecord(5, "Ann", 'X', 0)},
        {"5\nAnn\n1\n0\n", storedRecord(5, "Ann", '1', 0)},
        {"5\n   Ann Lee\nS\n0\n", storedRecord(5, "   Ann Lee", 'S', 0)},
        {"5\n\nS\n0\n", storedRecord(5, "", 'S', 0)},
        {"-9\nAnn\nS\n-5\n", storedRecord(-9, "Ann", 'S', -5)},
        {"5\nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\nC\n2147483647\n",
         storedRecord(5, std::string(49, 'n'), 'C', 2147483647)},
        // The type takes one character; the rest of its line is an unreadable amount.
        {"5\nAnn\nsavings\n0\n", storedRecord(5, "Ann", 'S', 0)},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.run(mainProgram(), "1\n" + std::string(c.answers) + "\n8\n\n");
        EXPECT_EQ(dir.store(), c.record) << c.answers;
    }
}

// Opening does not look for an existing number: the new record goes after the old one, which stays
// unchanged.
TEST(OpenAccount, KeepsADuplicateNumber) {
    ProgramDir dir;
    dir.writeStore(storedRecord(7, "Ann", 'S', 150));
    dir.run(mainProgram(), "1\n7\nBob\nC\n5\n\n8\n\n");
    EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', 150) + storedRecord(7, "Bob", 'C', 5));
}

TEST(OpenAccount, ReplacesATornTailSoTheNewRecordIsReadable) {
    ProgramDir dir;
    // A record takes 64 bytes, so these 10 extra bytes are no whole record. Appending after them
    // would start Bob's record at byte 74, off the 64-byte grid; it has to start at 64.
    dir.writeStore(storedRecord(1, "Ann", 'S', 10) + std::string(10, '\x7f'));
    dir.run(mainProgram(), "1\n2\nBob\nC\n20\n\n8\n\n");
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 10) + storedRecord(2, "Bob", 'C', 20));
}

TEST(OpenAccount, AsksAgainForUnreadableAnswers) {
    ProgramDir dir;
    // One byte over the limit of 49. Only the refused question is repeated, so the 7 already given
    // still stands when the name is asked for again.
    const std::string longName(50, 'L');
    const RunResult run = dir.run(mainProgram(),
                                  "1\nseven\n7\n" + longName + "\nAnn\nS\nlots\n150\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + NUMBER_PROMPT + WHOLE_NUMBER + NUMBER_PROMPT + NAME_PROMPT +
                           "\n\t\t\tA name holds at most 49 bytes." + NAME_PROMPT + TYPE_PROMPT +
                           AMOUNT_PROMPT + WHOLE_NUMBER + AMOUNT_PROMPT + CREATED + MENU + CREDITS);
    EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', 150));
}

TEST(OpenAccount, InputEndingInsideTheFormStoresNothing) {
    // The input stops once before each of the four questions; the store must not exist even when
    // only the amount is missing.
    for (const std::string input : {"1\n", "1\n7\n", "1\n7\nAnn\n", "1\n7\nAnn\nS\n"}) {
        ProgramDir dir;
        const RunResult run = dir.run(mainProgram(), input);
        EXPECT_EQ(run.exitStatus, 1) << input;
        EXPECT_FALSE(dir.exists("account.dat")) << input;
        EXPECT_EQ(run.out.substr(run.out.size() - 2), " \n") << "a prompt, then one newline";
    }
    ProgramDir dir;
    // Here the end of input comes after the last answer, at the pause, so the record is saved and
    // the status is 0.
    const RunResult run = dir.run(mainProgram(), "1\n7\nAnn\nS\n150");
    EXPECT_EQ(run.exitStatus, 0) << "a number ended by the end of input counts";
    EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', 150));
}

TEST(OpenAccount, AStoreNameThatLeadsNowhereIsReportedNotLoopedOn) {
    ProgramDir dir;
    // The link's target lies in a directory that does not exist, so the store can be neither
    // opened nor created through it. The run must report this once and return to the menu, with
    // the link still in place.
    std::filesystem::create_symlink("missing/account.dat", dir.path() / "account.dat");
    const RunResult run = dir.run(mainProgram(), "1\n7\nAnn\nS\n150\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + formTranscript(NAME_PROMPT) + ACCOUNT_NOT_SAVED +
                           "No such file or directory" + MENU + CREDITS);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "account.dat"));
}

TEST(OpenAccount, AFailedWriteSaysSoAndLeavesTheStoreAsItWas) {
    // Two records fill 128 bytes, so under the limit of 150 only 22 of the new record's 64 bytes
    // fit. Those 22 must be cut off again for the store to equal its old bytes.
    const std::string before = storedRecord(1, "Ann", 'S', 10) + storedRecord(2, "Bob", 'C', 20);
    ProgramDir dir;
    dir.writeStore(before);
    // The limit falls inside the new record, so its write comes out short, then fails.
    const RunResult run = dir.run(mainProgram(), "1\n3\nCy\nS\n30\n\n8\n\n", RunOptions{150, {}});
    EXPECT_EQ(run.out, MENU + formTranscript(NAME_PROMPT) + ACCOUNT_NOT_SAVED + "File too large" +
                           MENU + CREDITS);
    EXPECT_EQ(dir.store(), before);

    // With a limit of 0 not one byte can be written, and there was no store before, so undoing the
    // change means removing the file.
    ProgramDir empty;
    empty.run(mainProgram(), "1\n3\nCy\nS\n30\n\n8\n\n", RunOptions{0, {}});
    EXPECT_FALSE(empty.exists("account.dat")) << "a store the failed open created goes again";
}

}  // namespace
