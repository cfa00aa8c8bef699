// A reader that goes away (a closed pipe, `tallykeep | head -n 1`) or a hang-up in the
// middle of a dialogue: the program ends with status 1, is not killed by SIGPIPE, and
// leaves the store as it was or with the whole change. A report stops reading once
// nobody reads what it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"
#include "tests/support/screen_texts.h"

namespace {

const std::string STORE = storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 200);
const std::string DEPOSITED = storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 300);

// The register's or journal's reads that the injector counted in a run whose report
// went to `reportFile`; -1 when the run wrote no report.
long readsCounted(const std::filesystem::path& reportFile) {
    std::ifstream in(reportFile);
    std::string kind;
    long count = 0;
    while (in >> kind >> count) {
        if (kind == "read") return count;
    }
    return -1;
}

// Each report's output fills many blocks, and its input is read in some 20 blocks of
// 64 KiB or more; with the reader gone before the first block, a report that went on
// reading would make all of them. (Each opening also reads the register's first bytes
// once, to refuse a journal named as the register.)
TEST(ClosedOutput, AReportStopsReadingOnceItsReaderHasGone) {
    std::string store;
    for (int i = 1; i <= 20000; ++i) store += storedRecord(i, "Holder", 'X', i);
    std::string journal =
        "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
        "old_balance\r\n";
    for (int i = 1; i <= 30000; ++i) {
        journal += "2026-03-01T09:00:00Z,ann,tallykeep,deposit,1,Holder,X,1,0,,,\r\n";
    }
    ProgramDir dir;
    dir.writeStore(store);
    dir.writeFile("account.log", journal);
    const std::filesystem::path reportFile = dir.path().parent_path() / "fault-report";
    const std::string shell = findProgram("sh");
    ASSERT_FALSE(shell.empty());
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string input;
        bool closedOutput;
    };
    const std::string preload = "LD_PRELOAD=" + faultInjectorPath();
    const Case cases[] = {
        {"--export-csv", {mainProgram(), "--export-csv"}, "", true},
        {"--history", {mainProgram(), "--history"}, "", true},
        {"--check", {mainProgram(), "--check"}, "", true},
        // The menu's list: the reader leaves after the menu's first line.
        {"the list",
         {shell, "-c",
          "exec 3<&0; env \"$1\" \"$0\" <&3 > fifo & head -n 1 < fifo > /dev/null; wait $!",
          mainProgram(), preload},
         "5\n\n8\n\n",
         false},
    };
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(reportFile);
        Command command;
        command.argv = c.argv;
        command.input = c.input;
        command.closedOutput = c.closedOutput;
        command.environment = {"TALLYKEEP_FAULT_REPORT=" + reportFile.string(),
                               "ASAN_OPTIONS=verify_asan_link_order=0"};
        if (c.closedOutput) command.environment.push_back(preload);
        const RunResult run = runCommand(dir.path(), command);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "");
        const long reads = readsCounted(reportFile);
        EXPECT_GE(reads, 1);
        EXPECT_LE(reads, 5);
    }
    EXPECT_TRUE(sameStore(dir.store(), store));
}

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

// A reader that goes away, or a hang-up, at each point of a deposit's dialogue: the
// program ends with status 1, not by a signal, and the store holds what the operator
// had confirmed when it happened.
TEST(ClosedOutput, TheReaderGoingAwayOrAHangUpLeavesTheStoreAsConfirmed) {
    struct Case {
        const char* what;
        std::vector<DialogueStep> steps;
        std::string store;
    };
    const Case cases[] = {
        {"the reader goes away at the menu: the dialogue is abandoned",
         {{MENU, "", true, false}, {"", "2\n2\n100\n\n8\n\n", false, true}},
         STORE},
        {"the reader goes away after the last answer: the whole change is kept",
         {{MENU, "2\n2\n", false, false}, {screen::DEPOSIT, "100\n\n8\n\n", true, true}},
         DEPOSITED},
        // The menu reached the reader; the last end of line written on the way out does not.
        {"a hang-up at the menu", {{MENU, "", true, true}}, STORE},
        {"a hang-up in the middle of a dialogue: nothing changes",
         {{MENU, "2\n2\n", false, false}, {screen::DEPOSIT, "", true, true}},
         STORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(STORE);
        const RunResult run = runDialogue(dir.path(), mainProgram(), c.steps);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(sameStore(dir.store(), c.store));
    }
}

}  // namespace
