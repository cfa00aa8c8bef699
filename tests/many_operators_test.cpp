// Several operators on one register: a copy waiting for its operator, or stopped, keeps
// no other copy out, and a change is made to the record as it is when it is made.
#include <gtest/gtest.h>

#include "tests/support/interactive_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen;

const std::string ANN = storedRecord(1, "Ann", 'S', 100);
const std::string BOB = storedRecord(2, "Bob", 'C', 50);
const std::string CY = storedRecord(3, "Cy", 'S', 70);
const std::string CHANGED_MEANWHILE =
    "\n\n\t\t\tThe account was changed by another copy meanwhile; nothing saved.";

std::string editForm(std::int32_t no) {
    return "\n\n\t\t\tEnter The New Details of account\n\n\t\t\tAccount No. : " +
           std::to_string(no) + EDIT_NAME_PROMPT +
           "\n\t\t\tModify Type of Account : " + "\n\t\t\tModify Balance amount : ";
}

// What another copy does while the first one waits, and what it must be told at once.
struct OtherChoice {
    const char* what;
    std::string input;
    std::string out;
};

std::vector<OtherChoice> otherChoices() {
    return {
        {"list", "5\n\n8\n\n",
         MENU + LIST_HEAD + listRow(1, "Ann", 'S', 100) + listRow(2, "Bob", 'C', 50) +
             listRow(3, "Cy", 'S', 70) + MENU + CREDITS},
        {"enquiry", "4\n2\n\n8\n\n",
         MENU + ACCOUNT_PROMPT + BALANCE_HEAD + details(2, "Bob", 'C', 50) + MENU + CREDITS},
        {"deposit to another account", "2\n2\n5\n\n8\n\n",
         MENU + ACCOUNT_PROMPT + details(2, "Bob", 'C', 50) + DEPOSIT + UPDATED + MENU + CREDITS},
        {"deposit to the same account", "2\n1\n5\n\n8\n\n",
         MENU + ACCOUNT_PROMPT + details(1, "Ann", 'S', 100) + DEPOSIT + UPDATED + MENU + CREDITS},
        {"open", "1\n9\nDee\nC\n40\n\n8\n\n", MENU + ALT_OPEN_FORM + CREATED + MENU + CREDITS},
        {"close", "6\n3\n\n8\n\n", MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS},
    };
}

// The register after every other choice: Ann and Bob 5 richer, Cy closed, Dee opened.
const std::string AFTER_OTHERS = storedRecord(1, "Ann", 'S', 105) +
                                 storedRecord(2, "Bob", 'C', 55) + storedRecord(9, "Dee", 'C', 40);

TEST(ManyOperators, ACopyWaitingForItsOperatorKeepsNoOtherCopyOut) {
    const struct {
        const char* waiting;
        std::string start;
        std::string awaited;
        bool stopped;
        std::string rest;
        std::string said;
        std::string after;
    } holders[] = {
        // The deposit is made to the balance as it is once the amount is in.
        {"at an amount prompt", "2\n1\n", DEPOSIT, false, "25\n\n8\n\n",
         details(1, "Ann", 'S', 100) + DEPOSIT + UPDATED,
         storedRecord(1, "Ann", 'S', 130) + storedRecord(2, "Bob", 'C', 55) +
             storedRecord(9, "Dee", 'C', 40)},
        {"stopped at an amount prompt", "3\n2\n", "Enter The amount to be withdraw: ", true,
         "55\n\n8\n\n", details(2, "Bob", 'C', 50) + WITHDRAW + UPDATED,
         storedRecord(1, "Ann", 'S', 105) + storedRecord(2, "Bob", 'C', 0) +
             storedRecord(9, "Dee", 'C', 40)},
        // The other copy's deposit changed the account since it was shown: an edit made
        // over it would undo that deposit.
        {"at an edit's name prompt", "7\n1\n", EDIT_NAME_PROMPT, false, "Anna\nC\n1\n\n8\n\n",
         details(1, "Ann", 'S', 100) + editForm(1) + CHANGED_MEANWHILE, AFTER_OTHERS},
    };
    for (const auto& holder : holders) {
        ProgramDir dir;
        dir.writeStore(ANN + BOB + CY);
        InteractiveRun waiter(mainProgram(), dir.path());
        waiter.send(holder.start);
        ASSERT_TRUE(waiter.waitFor(holder.awaited)) << holder.waiting << waiter.output();
        if (holder.stopped) waiter.pause();
        for (const OtherChoice& choice : otherChoices()) {
            const RunResult other = dir.run(altProgram(), choice.input);
            EXPECT_EQ(other.out, choice.out) << holder.waiting << ": " << choice.what;
            EXPECT_EQ(other.exitStatus, 0) << holder.waiting << ": " << choice.what;
        }
        EXPECT_EQ(dir.store(), AFTER_OTHERS) << holder.waiting;
        if (holder.stopped) waiter.resume();
        waiter.send(holder.rest);
        const RunResult held = waiter.finish();
        EXPECT_EQ(held.out, MENU + ACCOUNT_PROMPT + holder.said + MENU + CREDITS) << holder.waiting;
        EXPECT_EQ(dir.store(), holder.after) << holder.waiting;
        EXPECT_FALSE(dir.holdsScratchFile()) << holder.waiting;
    }
}

TEST(ManyOperators, AChangeFindsItsRecordWhereverAnotherCopyMovedIt) {
    const struct {
        const char* what;
        std::string start;
        std::string awaited;
        std::string rest;
        std::string said;
        std::string after;
    } cases[] = {
        {"a deposit after a close moved the record", "2\n3\n", DEPOSIT, "5\n\n8\n\n",
         details(3, "Cy", 'S', 70) + DEPOSIT + UPDATED, BOB + storedRecord(3, "Cy", 'S', 75)},
        {"an unchanged record is edited where it is now", "7\n3\n", EDIT_NAME_PROMPT,
         "Cyd\ns\n9\n\n8\n\n", details(3, "Cy", 'S', 70) + editForm(3) + UPDATED,
         BOB + storedRecord(3, "Cyd", 'S', 9)},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        dir.writeStore(ANN + BOB + CY);
        InteractiveRun waiter(mainProgram(), dir.path());
        waiter.send(c.start);
        ASSERT_TRUE(waiter.waitFor(c.awaited)) << c.what;
        EXPECT_EQ(dir.run(altProgram(), "6\n1\n\n8\n\n").out,
                  MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS)
            << c.what;
        waiter.send(c.rest);
        const RunResult held = waiter.finish();
        EXPECT_EQ(held.out, MENU + ACCOUNT_PROMPT + c.said + MENU + CREDITS) << c.what;
        EXPECT_EQ(dir.store(), c.after) << c.what;
    }

    // A record closed meanwhile is gone; the withdrawal says so and changes nothing.
    ProgramDir dir;
    dir.writeStore(ANN + BOB + CY);
    InteractiveRun waiter(mainProgram(), dir.path());
    waiter.send("3\n2\n");
    ASSERT_TRUE(waiter.waitFor("Enter The amount to be withdraw: "));
    EXPECT_EQ(dir.run(altProgram(), "6\n2\n\n8\n\n").out,
              MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    waiter.send("5\n\n8\n\n");
    EXPECT_EQ(waiter.finish().out, MENU + ACCOUNT_PROMPT + details(2, "Bob", 'C', 50) + WITHDRAW +
                                       NOT_FOUND + MENU + CREDITS);
    EXPECT_EQ(dir.store(), ANN + CY);
}

// A list whose reader has stopped reading holds no lock while it waits to write.
TEST(ManyOperators, AStalledListKeepsNoCopyOut) {
    ProgramDir dir;
    std::string store;
    std::string rows;
    // Far more rows than a pipe holds, so the list stays unfinished.
    for (std::int32_t no = 1; no <= 10000; ++no) {
        store += storedRecord(no, "Holder", 'S', no);
        rows += listRow(no, "Holder", 'S', no);
    }
    dir.writeStore(store);
    InteractiveRun lister(mainProgram(), dir.path());
    lister.send("5\n\n8\n\n");
    ASSERT_TRUE(lister.waitFor(LIST_HEAD));

    EXPECT_EQ(
        dir.run(altProgram(), "2\n7\n5\n\n8\n\n").out,
        MENU + ACCOUNT_PROMPT + details(7, "Holder", 'S', 7) + DEPOSIT + UPDATED + MENU + CREDITS);
    EXPECT_EQ(dir.run(altProgram(), "6\n9000\n\n8\n\n").out,
              MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    std::string after = store;
    after.replace(6 * 64, 64, storedRecord(7, "Holder", 'S', 12));
    after.erase(8999 * 64, 64);
    EXPECT_EQ(dir.store(), after);

    // The list had shown account 7 before the deposit, and goes on through the register
    // it opened, which a close replaced but did not change.
    const RunResult list = lister.finish();
    EXPECT_EQ(list.out, MENU + LIST_HEAD + rows + MENU + CREDITS);
}

}  // namespace
