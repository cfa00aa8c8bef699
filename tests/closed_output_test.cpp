// A reader that goes away (a closed pipe, `tallykeep | head -n 1`) or a hang-up in the
// middle of a dialogue: the program ends with status 1, is not killed by SIGPIPE, and
// leaves the store as it was or with the whole change.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/changing_operations.h"
#include "tests/fault_run.h"

namespace {

const std::string STORE = storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 200);
const std::string DEPOSITED = storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 300);
const std::string AMOUNT_PROMPT = "Enter The amount to be deposited: ";

TEST(ClosedOutput, AClosedPipeEndsTheProgramBeforeAnyChange) {
    ProgramDir dir;
    dir.writeStore(STORE);
    Command command;
    command.argv = {mainProgram()};
    command.input = "2\n2\n100\n\n8\n\n";
    command.closedOutput = true;
    const RunResult run = runCommand(dir.path(), command);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(sameStore(dir.store(), STORE));
}

TEST(ClosedOutput, AReaderThatStopsEarlyEndsTheProgramBeforeTheNextChange) {
    // The list is longer than a pipe holds, so the program is still writing it when
    // `head` has gone; the deposit after it never runs.
    std::string big;
    for (int i = 1; i <= 5000; ++i) big += storedRecord(i, "Holder", 'S', i);
    ProgramDir dir;
    dir.writeStore(big);
    const std::string shell = findProgram("sh");
    ASSERT_FALSE(shell.empty());
    Command command;
    // A named pipe keeps the program's own exit status visible to the shell, and the
    // explicit redirection keeps its input (a background job gets none otherwise).
    command.argv = {shell, "-c",
                    "exec 3<&0; \"$0\" <&3 > fifo & head -n 1 < fifo > /dev/null; wait $!",
                    mainProgram()};
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    command.input = "5\n\n2\n7\n100\n\n8\n\n";
    const RunResult run = runCommand(dir.path(), command);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(sameStore(dir.store(), big));
}

TEST(ClosedOutput, TheReaderGoingAwayAbandonsTheDialogue) {
    ProgramDir dir;
    dir.writeStore(STORE);
    const RunResult run = runDialogue(
        dir.path(), mainProgram(),
        {{MENU, "", true, false}, {"", "2\n2\n100\n\n8\n\n", false, true}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(sameStore(dir.store(), STORE));
}

TEST(ClosedOutput, TheReaderGoingAwayAfterTheLastAnswerKeepsTheWholeChange) {
    ProgramDir dir;
    dir.writeStore(STORE);
    const RunResult run = runDialogue(
        dir.path(), mainProgram(),
        {{MENU, "2\n2\n", false, false}, {AMOUNT_PROMPT, "100\n\n8\n\n", true, true}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(sameStore(dir.store(), DEPOSITED));
}

TEST(ClosedOutput, AHangUpAtTheMenuEndsWithStatusOne) {
    // The menu reached the reader; the last end of line written on the way out does not.
    ProgramDir dir;
    dir.writeStore(STORE);
    const RunResult run = runDialogue(dir.path(), mainProgram(), {{MENU, "", true, true}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(sameStore(dir.store(), STORE));
}

TEST(ClosedOutput, AHangUpInTheMiddleOfADialogueChangesNothing) {
    ProgramDir dir;
    dir.writeStore(STORE);
    const RunResult run = runDialogue(
        dir.path(), mainProgram(),
        {{MENU, "2\n2\n", false, false}, {AMOUNT_PROMPT, "", true, true}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(sameStore(dir.store(), STORE));
}

}  // namespace
