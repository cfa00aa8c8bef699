// A request to end the program (an interrupt, a hang-up, a termination) that arrives in
// the middle of a change, delivered by strace at a chosen call; and a read that fails in
// the middle of a report.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/screen_texts.h"

namespace {

// Large enough for a close to copy several 64 KiB blocks.
constexpr int STORE_RECORDS = 5000;

std::string storeWithout(int skipped) {
    std::string bytes;
    for (int i = 1; i <= STORE_RECORDS; ++i) {
        if (i != skipped) bytes += storedRecord(i, "Holder " + std::to_string(i), 'S', i);
    }
    return bytes;
}

std::string stracePath() {
    std::string path = findProgram("strace");
    if (path.empty() && std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "strace is missing; .ci/run installs it";
    }
    return path;
}

TEST(Interruption, AnEndingSignalInAChangeLeavesTheOldOrTheNewStoreAndNoScratchFile) {
    const std::string strace = stracePath();
    if (strace.empty()) GTEST_SKIP() << notInstalled("strace", "strace");
    const std::string whole = storeWithout(0);
    std::string deposited = whole;
    deposited.replace(99 * 64, 64, storedRecord(100, "Holder 100", 'S', 105));
    const std::string csv = "number,name,type,balance\n9001,Imported,C,3\n";
    const struct {
        const char* what;
        std::string input;
        std::string inject;  // strace's syscall and when
        int signal;          // 0: the program ends on its own, with status 0
        std::string after;
        // Once the change is made, its message is out and its journal line written before
        // the program ends as the signal asks.
        std::string success;
        std::string journaled;
        std::vector<std::string> arguments = {};
    } cases[] = {
        // The copy stops at its next block and removes its scratch file.
        {"a close interrupted while it copies", "6\n1\n\n8\n\n", "pwrite64:signal=SIGINT:when=1",
         SIGINT, whole, "", ""},
        {"a close asked to end at its rename", "6\n1\n\n8\n\n", "rename:signal=SIGTERM:when=1",
         SIGTERM, storeWithout(1), "Record Deleted ..", ",close,1,Holder 1,S,1,,,,,,,\r\n"},
        {"a deposit hung up at its write", "2\n100\n5\n\n8\n\n", "pwrite64:signal=SIGHUP:when=1",
         SIGHUP, deposited, "Record Updated", ",deposit,100,Holder 100,S,105,5,,,,,,\r\n"},
        {"an open interrupted at its write", "1\n9000\nNew\nS\n1\n\n8\n\n",
         "pwrite64:signal=SIGINT:when=1", SIGINT, whole + storedRecord(9000, "New", 'S', 1),
         "Account Created..", ",open,9000,New,S,1,,,,,,,\r\n"},
        // A committed import is done: ended by the signal, it would look failed, and a
        // retry would bring its records in twice.
        {"an import asked to end at its rename",
         "",
         "rename:signal=SIGTERM:when=1",
         0,
         whole + storedRecord(9001, "Imported", 'C', 3),
         "imported 1 record\n",
         ",import,9001,Imported,C,3,,,,,,,\r\n",
         {"--import-csv", "in.csv"}},
        // So is a backup whose copies have their names: a retry would find them there.
        {"a backup asked to end at its rename",
         "",
         "renameat2:signal=SIGTERM:when=1",
         0,
         whole,
         "backup: account.dat (5000 records) written to bk; the register has no journal\n",
         "",
         {"--backup", "bk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(whole);
        dir.writeFile("in.csv", csv);
        std::filesystem::create_directory(dir.path() / "bk");
        std::vector<std::string> argv = {mainProgram()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        Command command = underStrace(strace, c.inject, argv);
        command.input = c.input;
        const RunResult run = runCommand(dir.path(), command);
        EXPECT_EQ(run.signal, c.signal) << run.err;
        if (c.signal == 0) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
        }
        EXPECT_TRUE(sameStore(dir.store(), c.after));
        EXPECT_FALSE(dir.holdsScratchFile());
        const std::string journal = dir.readFile("account.log").value_or("");
        if (c.success.empty()) {
            EXPECT_EQ(journal, "");
        } else {
            EXPECT_NE(run.out.find(c.success), std::string::npos) << run.out;
            EXPECT_NE(journal.find(c.journaled), std::string::npos) << journal;
        }
    }
}

TEST(Interruption, AFailedReadIsReportedNeverShownAsAnAnswer) {
    const std::string store = storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 200);
    const std::string unreadable = "\n\n\t\t\tThe register could not be read: Input/output error";
    const struct {
        const char* what;
        std::string input;
        std::string said;
    } cases[] = {
        {"the list", "5\n\n8\n\n", screen::LIST_HEAD + unreadable},
        {"the enquiry", "4\n2\n\n8\n\n",
         screen::ACCOUNT_PROMPT + screen::BALANCE_HEAD + unreadable},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        dir.writeStore(store);
        // The first read is the opening's look at the register's first bytes (a journal
        // named as the register is refused); the second is the records'.
        const RunResult run = runWithFault(dir, mainProgram(), c.input, faultAt("read", 2, "once"));
        EXPECT_EQ(run.out, MENU + c.said + MENU + CREDITS) << c.what;
        EXPECT_EQ(dir.store(), store) << c.what;
    }
}

}  // namespace
