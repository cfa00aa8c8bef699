// Two copies on one register, met in the orders that matter, every run: the fault
// injector holds one copy at a chosen call until the test lets it go on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/journal_replay.h"
#include "tests/support/paused_copy.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen;
using std::chrono::milliseconds;

const std::string ANN = storedRecord(1, "Ann", 'S', 100);
const std::string BOB = storedRecord(2, "Bob", 'C', 50);
const std::string CY = storedRecord(3, "Cy", 'S', 70);
const std::string ANN_DEPOSITED = storedRecord(1, "Ann", 'S', 125);
const std::string DEPOSIT_TO_ANN = "2\n1\n25\n\n8\n\n";
const std::string CLOSE_BOB = "6\n2\n\n8\n\n";

// Functions, since MENU is initialised in another unit.
std::string depositedOut() {
    return MENU + ACCOUNT_PROMPT + details(1, "Ann", 'S', 100) + DEPOSIT + UPDATED + MENU + CREDITS;
}
std::string deletedOut() { return MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS; }

// While one copy has locked the store for its append and not yet written, another one's
// append must wait for it, not write its record in the same place.
TEST(TwoCopiesInOrder, AnAppendWaitsWhileAnotherCopyAppends) {
    ProgramDir dir;
    dir.writeStore(ANN);
    PausedCopy first(mainProgram(), dir.path(), "write", 1, "pause-before", "first");
    first.run().send("1\n7\nDee\nS\n10\n\n8\n\n");
    ASSERT_TRUE(first.waitUntilPaused());

    PausedCopy second(altProgram(), dir.path(), "flock", 1, "pause-after", "second");
    second.run().send("1\n8\nEd\nC\n20\n\n8\n\n");
    ASSERT_TRUE(second.waitUntilPaused());  // it has tried the lock once
    second.go();
    EXPECT_FALSE(second.run().waitFor(CREATED, milliseconds(1000)))
        << "the second append went on while the first held the store";
    first.go();
    const RunResult one = first.run().finish();
    const RunResult two = second.run().finish();
    EXPECT_NE(one.out.find(CREATED + MENU), std::string::npos) << one.out;
    EXPECT_NE(two.out.find(CREATED + MENU), std::string::npos) << two.out;
    EXPECT_EQ(dir.store(), ANN + storedRecord(7, "Dee", 'S', 10) + storedRecord(8, "Ed", 'C', 20));
}

// A close holds its new store from before the rename until the directory is synced: a
// deposit that comes in between finds the register in use, and one that waits through
// it changes the new store, never the old one.
TEST(TwoCopiesInOrder, ADepositMeetingACloseBetweenItsRenameAndItsDirectorySync) {
    struct Moment {
        const char* name;
        const char* kind;
        long at;
    };
    // The close syncs the scratch file (first sync), renames it, syncs the directory.
    for (const Moment& moment : {Moment{"after the rename", "rename", 1},
                                 Moment{"after the directory sync", "fsync", 2}}) {
        SCOPED_TRACE(moment.name);
        ProgramDir dir;
        dir.writeStore(ANN + BOB + CY);
        PausedCopy closer(mainProgram(), dir.path(), moment.kind, moment.at, "pause-after",
                          "closer");
        closer.run().send(CLOSE_BOB);
        ASSERT_TRUE(closer.waitUntilPaused());
        EXPECT_EQ(dir.store(), ANN + CY) << "the new store is in place";

        EXPECT_EQ(dir.run(altProgram(), "2\n1\n\n8\n\n").out,
                  MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS);
        EXPECT_EQ(dir.store(), ANN + CY);

        InteractiveRun waiting(altProgram(), dir.path());
        waiting.send(DEPOSIT_TO_ANN);
        ASSERT_TRUE(waiting.waitUntilOpen(dir.path() / "account.dat"));
        closer.go();
        EXPECT_EQ(closer.run().finish().out, deletedOut());
        EXPECT_EQ(waiting.finish().out, depositedOut());
        EXPECT_EQ(dir.store(), ANN_DEPOSITED + CY);
    }
}

// A copy that opened the old store, and locks it once a close has renamed a new one over
// it, must see that the name has moved on and change the new store.
TEST(TwoCopiesInOrder, ACopyThatLockedTheOldStoreMovesToTheNewOne) {
    {
        SCOPED_TRACE("the deposit locks the old store after the close has ended");
        ProgramDir dir;
        dir.writeStore(ANN + BOB + CY);
        PausedCopy depositor(altProgram(), dir.path(), "flock", 1, "pause-before", "depositor");
        depositor.run().send(DEPOSIT_TO_ANN);
        ASSERT_TRUE(depositor.waitUntilPaused());
        EXPECT_EQ(dir.run(mainProgram(), CLOSE_BOB).out, deletedOut());
        depositor.go();
        EXPECT_EQ(depositor.run().finish().out, depositedOut());
        EXPECT_EQ(dir.store(), ANN_DEPOSITED + CY);
    }
    {
        SCOPED_TRACE("the deposit waits on the old store through the rename");
        ProgramDir dir;
        dir.writeStore(ANN + BOB + CY);
        PausedCopy closer(mainProgram(), dir.path(), "rename", 1, "pause-before", "closer");
        closer.run().send(CLOSE_BOB);
        ASSERT_TRUE(closer.waitUntilPaused());
        InteractiveRun depositor(altProgram(), dir.path());
        depositor.send(DEPOSIT_TO_ANN);
        ASSERT_TRUE(depositor.waitUntilOpen(dir.path() / "account.dat"));  // the old one
        closer.go();
        EXPECT_EQ(closer.run().finish().out, deletedOut());
        EXPECT_EQ(depositor.finish().out, depositedOut());
        EXPECT_EQ(dir.store(), ANN_DEPOSITED + CY);
    }
}

// A journal line's operation, number, name, type, balance and amount; the whole line when
// it is not made of the journal's twelve fields.
JournalFields change(const JournalFields& line) {
    return line.size() == 12 || line.size() == 15
               ? JournalFields(line.begin() + 3, line.begin() + 9)
               : line;
}

// A deposit or withdrawal has the register alone from finding its record again until its
// journal line is written: another copy's change of the same account, answered while the
// first one is between its store write and its journal line, waits for it, so the journal
// holds the changes in the order the register took them.
TEST(TwoCopiesInOrder, AChangeWaitsWhileAnotherCopyJournalsItsOwn) {
    struct Second {
        const char* name;
        std::string choice;
        std::string form;
        std::string operation;
        std::int32_t balance;
    };
    for (const Second& second : {Second{"a deposit", "2\n1\n", DEPOSIT, "deposit", 135},
                                 Second{"a withdrawal", "3\n1\n", WITHDRAW, "withdraw", 115}}) {
        SCOPED_TRACE(second.name);
        ProgramDir dir;
        dir.writeStore(ANN);
        InteractiveRun waiting(altProgram(), dir.path());
        waiting.send(second.choice);
        ASSERT_TRUE(waiting.waitFor(second.form));  // shown, the lock let go, the amount due

        // The first write is the store's record, the second one the journal's.
        PausedCopy first(mainProgram(), dir.path(), "write", 2, "pause-before", "first");
        first.run().send(DEPOSIT_TO_ANN);
        ASSERT_TRUE(first.waitUntilPaused());
        EXPECT_EQ(dir.store(), ANN_DEPOSITED);
        EXPECT_EQ(dir.readFile("account.log").value_or(""), "") << "no line journaled yet";

        waiting.send("10\n\n8\n\n");
        EXPECT_FALSE(waiting.waitFor(UPDATED, milliseconds(1000)))
            << "the second change went on while the first held the register";
        first.go();
        EXPECT_EQ(first.run().finish().out, depositedOut());
        EXPECT_EQ(waiting.finish().out, MENU + ACCOUNT_PROMPT + details(1, "Ann", 'S', 100) +
                                            second.form + UPDATED + MENU + CREDITS);
        const std::string after = storedRecord(1, "Ann", 'S', second.balance);
        EXPECT_EQ(dir.store(), after);
        const std::string journal = dir.readFile("account.log").value_or("");
        const std::vector<JournalFields> lines = journalLines(journal);
        ASSERT_EQ(lines.size(), 2u) << journal;
        EXPECT_EQ(change(lines[0]), (JournalFields{"deposit", "1", "Ann", "S", "125", "25"}));
        EXPECT_EQ(change(lines[1]), (JournalFields{second.operation, "1", "Ann", "S",
                                                   std::to_string(second.balance), "10"}));
        EXPECT_EQ(replayJournal(ANN, journal), after);
    }
}

// A record renumbered in place by another writer while the operator types: the deposit
// goes to the record that carries the number once the amount is in, not to the one shown.
TEST(TwoCopiesInOrder, ADepositGoesToTheRecordNumberedSoWhenItIsMade) {
    ProgramDir dir;
    dir.writeStore(ANN + BOB + CY);
    InteractiveRun depositor(altProgram(), dir.path());
    depositor.send("2\n1\n");
    ASSERT_TRUE(depositor.waitFor(DEPOSIT));
    const std::string annRenumbered = storedRecord(7, "Ann", 'S', 100);
    dir.writeStore(annRenumbered + BOB + storedRecord(1, "Cy", 'S', 70));
    depositor.send("25\n\n8\n\n");
    EXPECT_EQ(depositor.finish().out, depositedOut());
    EXPECT_EQ(dir.store(), annRenumbered + BOB + storedRecord(1, "Cy", 'S', 95));
}

}  // namespace
