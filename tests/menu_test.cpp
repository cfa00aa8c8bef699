/*
 * Feeds scripted input to the main program and compares what it prints, with the exit status,
 * error text or store where they matter. A run starts in a fresh ProgramDir, so there is no store
 * unless the input creates one. In the scripts a blank line answers the pause after an action, and
 * 8 with its own blank line leaves the program.
 */
#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using screen::ACCOUNT_PROMPT;
using screen::OPEN_FAILURE;
using screen::WHOLE_NUMBER;

TEST(Menu, ExitShowsTheCreditsAndEndsWithStatusZero) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), "8\n\n");
    EXPECT_EQ(run.out, MENU + CREDITS);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(dir.exists("account.dat"));
}

TEST(Menu, AnyOtherChoiceRingsTheBellAndShowsTheMenuAgain) {
    for (const std::string choice : {"9", "0", "x", "?"}) {
        ProgramDir dir;
        // For "9" the blank line answers the pause after the bell, and the 8 is then read by the
        // second menu.
        const RunResult run = dir.run(mainProgram(), choice + "\n\n8\n\n");
        EXPECT_EQ(run.out, MENU + "\a" + MENU + CREDITS) << choice;
        EXPECT_EQ(run.exitStatus, 0) << choice;
    }
}

TEST(Menu, OnlyTheFirstNonBlankCharacterIsTheChoice) {
    ProgramDir dir;
    // "   3" is choice 3; with no store the withdrawal reports it at once.
    const RunResult run = dir.run(mainProgram(), "   3\n5\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + OPEN_FAILURE + MENU + CREDITS);
}

TEST(Menu, TwelveOnOneLineOpensAnAccountNumberedTwo) {
    ProgramDir dir;
    // The 1 is the choice, and the 2 left on its line answers the number prompt, so the next line
    // is already the name.
    const RunResult run = dir.run(mainProgram(), "12\nAnn\nS\n150\n\n8\n\n");
    EXPECT_EQ(dir.store(), storedRecord(2, "Ann", 'S', 150));
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(Menu, AnUnreadableAccountNumberIsAskedForAgain) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), "4\nseven\n\n7x\n7\n\n8\n\n");
    // A blank line is skipped like any white space; "7x" is no number either.
    const std::string again = WHOLE_NUMBER + ACCOUNT_PROMPT;
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + again + again + OPEN_FAILURE + MENU + CREDITS);
}

// Input that ends at the menu or at a pause gives status 0; an end at an unanswered question gives
// 1. "abc" without a newline draws no complaint, while "abc\n" is refused and asked again first.
TEST(Menu, EndOfInputEndsTheProgramWherever) {
    struct Case {
        const char* input;
        std::string out;
        int exitStatus;
        std::string err{};
    };
    const Case cases[] = {
        {"", MENU + "\n", 0},
        {"   \n\n", MENU + "\n", 0},
        {"9\n", MENU + "\a\n", 0},
        {"8\n", MENU + CREDITS + "\n", 0},
        {"4", MENU + ACCOUNT_PROMPT + "\n", 1},
        {"4\nabc", MENU + ACCOUNT_PROMPT + "\n", 1},
        {"4\nabc\n", MENU + ACCOUNT_PROMPT + WHOLE_NUMBER + ACCOUNT_PROMPT + "\n", 1},
        {"4\n7", MENU + ACCOUNT_PROMPT + OPEN_FAILURE + "\n", 0,
         "tallykeep: account.dat: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        const RunResult run = dir.run(mainProgram(), c.input);
        EXPECT_EQ(run.out, c.out) << '"' << c.input << '"';
        EXPECT_EQ(run.exitStatus, c.exitStatus) << '"' << c.input << '"';
        EXPECT_EQ(run.err, c.err) << '"' << c.input << '"';
    }
}

}  // namespace
