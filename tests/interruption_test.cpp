// A request to end the program (an interrupt, a hang-up, a termination) that arrives in
// the middle of a change, delivered by strace at a chosen call; and a read that fails in
// the middle of a report.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fault_run.h"
#include "tests/screen_texts.h"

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
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    const std::string whole = storeWithout(0);
    std::string deposited = whole;
    deposited.replace(99 * 64, 64, storedRecord(100, "Holder 100", 'S', 105));
    const struct {
        const char* what;
        std::string input;
        std::string inject;  // strace's syscall and when
        int signal;
        std::string after;
    } cases[] = {
        // The copy stops at its next block and removes its scratch file.
        {"a close interrupted while it copies", "6\n1\n\n8\n\n", "pwrite64:signal=SIGINT:when=2",
         SIGINT, whole},
        {"a close asked to end at its rename", "6\n1\n\n8\n\n", "rename:signal=SIGTERM:when=1",
         SIGTERM, storeWithout(1)},
        {"a deposit hung up at its write", "2\n100\n5\n\n8\n\n", "pwrite64:signal=SIGHUP:when=1",
         SIGHUP, deposited},
        {"an open interrupted at its write", "1\n9000\nNew\nS\n1\n\n8\n\n",
         "pwrite64:signal=SIGINT:when=1", SIGINT, whole + storedRecord(9000, "New", 'S', 1)},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        dir.writeStore(whole);
        Command command;
        command.argv = {strace,
                        "-f",
                        "-qq",
                        "-o",
                        "/dev/null",
                        "-e",
                        "inject=" + c.inject,
                        "-E",
                        "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
                        mainProgram()};
        command.input = c.input;
        const RunResult run = runCommand(dir.path(), command);
        EXPECT_EQ(run.signal, c.signal) << c.what << "\n" << run.err;
        EXPECT_TRUE(sameStore(dir.store(), c.after)) << c.what;
        EXPECT_FALSE(dir.holdsScratchFile()) << c.what;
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
        const RunResult run = runWithFault(dir, mainProgram(), c.input, faultAt("read", 1, "once"));
        EXPECT_EQ(run.out, MENU + c.said + MENU + CREDITS) << c.what;
        EXPECT_EQ(dir.store(), store) << c.what;
    }
}

}  // namespace
