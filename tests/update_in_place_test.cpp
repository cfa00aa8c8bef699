/*
 * Runs the whole program on a store in a directory made for the test, types a session into it and
 * checks both the screen, text for text, and the bytes left in the store. Each test writes its
 * store first, runs the program, and only then reads the store back. The sessions deposit,
 * withdraw and edit, and end by choosing 8 at the menu, save those cut off on purpose. Comparing
 * the whole store, not one field, shows that a rewrite stays in its record and that a refused one
 * leaves no trace.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using screen::ACCOUNT_PROMPT;
using screen::details;
using screen::NOT_FOUND;
using screen::OPEN_FAILURE;
using screen::UPDATED;

// Compared byte for byte with what the program prints, so the two must be changed together.
const std::string INSUFFICIENT = "Insufficience balance";
const std::string OUT_OF_RANGE = "\n\n\t\t\tAmount out of range";

// Gap bytes that are not zero show that a rewrite keeps what it has no reason to touch.
constexpr unsigned char GAP = 0xAB;
// A neighbour whose number the sessions never ask for; placed around the record under test, it
// shows a write at a wrong offset.
const std::string OTHER = storedRecord(3, "Other", 'C', 999, GAP);

TEST(Deposit, ChangesOnlyTheBalanceBytesOfTheRecord) {
    ProgramDir dir;
    const std::string before = OTHER + storedRecord(7, "Ann", 'S', 50, GAP) + OTHER;
    dir.writeStore(before);
    // Choice 2, account 7, amount 100, an empty line before the menu comes back, then 8 and an
    // empty line to end.
    const RunResult run = dir.run(mainProgram(), "2\n7\n100\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + details(7, "Ann", 'S', 50) + screen::DEPOSIT +
                           UPDATED + MENU + CREDITS);
    std::string after = before;
    // The second record starts at 64 and its balance is the four bytes at 56 in it, lowest byte
    // first: 0x96 is 150, the 50 stored plus 100. The length 4 is given because the zeros would
    // otherwise end the string after one byte.
    after.replace(64 + 56, 4, std::string("\x96\x00\x00\x00", 4));  // 150
    EXPECT_EQ(dir.store(), after);
    EXPECT_EQ(run.err, "");
}

TEST(Transactions, FollowTheNoOverdraftRuleAndTheRangeOfABalance) {
    struct Case {
        char choice;
        std::int32_t balance;
        std::int32_t amount;
        std::string outcome;
        std::int32_t stored;
    };
    // A withdrawal is refused if it would leave less than 0, but a deposit of -20 may take 10 down
    // to -10. The range is checked on the exact result: withdrawing INT_MIN from 0 gives
    // 2147483648, one too many, while from -1 it gives INT_MAX and is stored. A refused case keeps
    // its old balance.
    const Case cases[] = {
        {'2', 50, 100, UPDATED, 150},
        {'2', 10, -20, UPDATED, -10},
        {'2', 10, 0, UPDATED, 10},
        {'3', 50, 50, UPDATED, 0},
        {'3', 50, 51, INSUFFICIENT, 50},
        {'3', 10, -20, UPDATED, 30},
        {'3', -5, 1, INSUFFICIENT, -5},
        {'3', 5, INT_MAX, INSUFFICIENT, 5},
        {'2', INT_MAX - 99, 100, OUT_OF_RANGE, INT_MAX - 99},
        {'2', INT_MAX - 100, 100, UPDATED, INT_MAX},
        {'2', INT_MIN + 99, -100, OUT_OF_RANGE, INT_MIN + 99},
        {'3', 5, INT_MIN, OUT_OF_RANGE, 5},
        {'3', 0, INT_MIN, OUT_OF_RANGE, 0},
        {'3', -1, INT_MIN, UPDATED, INT_MAX},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        const std::string before = storedRecord(7, "Ann", 'S', c.balance, GAP);
        dir.writeStore(before);
        const std::string input = std::string(1, c.choice) + "\n7\n" + std::to_string(c.amount) +
                                  "\n\n8\n\n";
        const RunResult run = dir.run(mainProgram(), input);
        const std::string dialogue = c.choice == '2' ? screen::DEPOSIT : screen::WITHDRAW;
        EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + details(7, "Ann", 'S', c.balance) + dialogue +
                               c.outcome + MENU + CREDITS)
            << c.choice << ' ' << c.balance << ' ' << c.amount;
        // The gap bytes are compared too, also when the transaction was refused.
        EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', c.stored, GAP))
            << c.choice << ' ' << c.balance << ' ' << c.amount;
    }
}

TEST(Deposit, ChangesOnlyTheFirstOfTwoRecordsWithTheNumber) {
    ProgramDir dir;
    dir.writeStore(storedRecord(9, "First", 'S', 10) + storedRecord(9, "Second", 'C', 20));
    // The second part asks for the balance of 9, which lists both records; the deposit shows and
    // changes just the first.
    const RunResult run = dir.run(mainProgram(), "2\n9\n5\n\n4\n9\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + details(9, "First", 'S', 10) + screen::DEPOSIT +
                           UPDATED + MENU + ACCOUNT_PROMPT + screen::BALANCE_HEAD +
                           details(9, "First", 'S', 15) + details(9, "Second", 'C', 20) + MENU +
                           CREDITS);
    EXPECT_EQ(dir.store(), storedRecord(9, "First", 'S', 15) + storedRecord(9, "Second", 'C', 20));
}

TEST(Withdraw, RewritesTheLastRecordWithoutGrowingTheStore) {
    ProgramDir dir;
    dir.writeStore(OTHER + storedRecord(7, "Ann", 'S', 50, GAP));
    // The last record is the one where writing at the end instead of in place would make the store
    // longer.
    dir.run(mainProgram(), "3\n7\n20\n\n8\n\n");
    EXPECT_EQ(dir.store(), OTHER + storedRecord(7, "Ann", 'S', 30, GAP));
}

TEST(Updates, ReportAMissingRecordOrStore) {
    // 40 of the record's 64 bytes: the number is there, but the record is not whole and must not
    // be found.
    const std::string tornTail = OTHER + storedRecord(7, "Ann", 'S', 50).substr(0, 40);
    struct Case {
        const char* what;
        std::optional<std::string> store;
        std::string outcome;
    };
    const Case cases[] = {
        {"no store", std::nullopt, OPEN_FAILURE},
        {"an empty store", "", NOT_FOUND},
        {"no such number", OTHER, NOT_FOUND},
        {"the number only in a torn tail", tornTail, NOT_FOUND},
    };
    for (const Case& c : cases) {
        for (const char choice : {'2', '3', '7'}) {
            ProgramDir dir;
            // Without a value no store is written, and the comparison after the run then shows
            // that the program has not made one.
            if (c.store) dir.writeStore(*c.store);
            // No amount or new details are typed, since the dialogue must end once the account is
            // not found.
            const RunResult run = dir.run(mainProgram(), std::string(1, choice) + "\n7\n\n8\n\n");
            EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + c.outcome + MENU + CREDITS)
                << c.what << ", choice " << choice;
            EXPECT_EQ(dir.store(), c.store) << c.what << ", choice " << choice;
        }
    }
}

TEST(Edit, ShowsTheNumberAndReplacesNameTypeAndBalance) {
    ProgramDir dir;
    dir.writeStore(OTHER + storedRecord(9, "Ann Longname", 'S', 150, GAP) + OTHER);
    // The type is typed as a small c and stored as C, and a negative balance is accepted here.
    const RunResult run = dir.run(mainProgram(), "7\n9\nBo\nc\n-75\n\n8\n\n");
    EXPECT_EQ(run.out,
              MENU + ACCOUNT_PROMPT + details(9, "Ann Longname", 'S', 150) +
                  "\n\n\t\t\tEnter The New Details of account\n" + "\n\t\t\tAccount No. : 9" +
                  "\n\t\t\tModify Account Holder Name : " + "\n\t\t\tModify Type of Account : " +
                  "\n\t\t\tModify Balance amount : " + UPDATED + MENU + CREDITS);
    // The new name is zero-filled after its terminator; the gap bytes stay as they were.
    std::string edited = storedRecord(9, "Bo", 'C', -75, GAP);
    // The name takes 50 bytes from offset 4: the 2 of "Bo" and 48 zeros, so nothing of the longer
    // old name is left behind.
    edited.replace(4, 50, std::string("Bo") + std::string(48, '\0'));
    EXPECT_EQ(dir.store(), OTHER + edited + OTHER);
}

TEST(Updates, InputEndingInsideTheDialogueChangesNothing) {
    const std::string before = storedRecord(7, "Ann", 'S', 50);
    // The input stops before the amount of a deposit or withdrawal, and in an edit before the
    // name, the type and the balance. A name or type already typed must not reach the store by
    // itself.
    for (const std::string input :
         {"2\n7\n", "3\n7\n", "7\n7\n", "7\n7\nBob\n", "7\n7\nBob\nC\n"}) {
        ProgramDir dir;
        dir.writeStore(before);
        const RunResult run = dir.run(mainProgram(), input);
        EXPECT_EQ(run.exitStatus, 1) << input;
        EXPECT_EQ(run.out.back(), '\n') << input;
        EXPECT_EQ(run.out.find(UPDATED), std::string::npos) << input;
        EXPECT_EQ(dir.store(), before) << input;
    }
}

}  // namespace
