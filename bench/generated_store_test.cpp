// The generator's store is what the benchmark times, so it must be a store the program
// reads as intended: N whole records, listed one row each.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bench/generated_records.h"
#include "tests/program_run.h"

namespace {

int runGenerator(const std::string& count, const std::string& store) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(TALLYKEEP_BENCH_GEN, TALLYKEEP_BENCH_GEN, count.c_str(), store.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A list row as the operator sees it, built without the program's own formatting.
std::string listRow(const Account& ac) {
    std::string balance = std::to_string(ac.balance);
    if (balance.size() < 6) balance.insert(0, 6 - balance.size(), ' ');
    const std::string ten(10, ' ');
    return std::to_string(ac.accountNo) + ten + ac.holderName + ten + ac.accountType + balance +
           "\n";
}

TEST(GeneratedStore, HoldsExactlyTheRecordsTheProgramLists) {
    // More than two 64 KiB blocks, so rows come from several block reads.
    constexpr std::size_t COUNT = 2500;
    ProgramDir dir;
    ASSERT_EQ(runGenerator(std::to_string(COUNT), (dir.path() / "account.dat").string()), 0);

    std::string expectedStore;
    std::string expectedRows;
    for (std::size_t i = 0; i < COUNT; ++i) {
        const Account ac = generatedAccount(i);
        expectedStore += storedRecord(ac.accountNo, ac.holderName, ac.accountType, ac.balance);
        expectedRows += listRow(ac);
    }
    const auto store = dir.store();
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->size(), COUNT * 64);
    EXPECT_EQ(*store, expectedStore);

    const RunResult run = dir.run(mainProgram(), "5\n\n8\n\n");
    EXPECT_EQ(run.out, MENU +
                           "\n\n\t\tACCOUNT HOLDER LIST\n\n"
                           "====================================================\n"
                           "A/c no.      NAME           Type  Balance\n"
                           "====================================================\n" +
                           expectedRows + MENU + CREDITS);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(GeneratedStore, RefusesACountThatIsNotANumber) {
    ProgramDir dir;
    EXPECT_EQ(runGenerator("12x", (dir.path() / "account.dat").string()), 2);
    EXPECT_FALSE(dir.exists("account.dat"));
}

}  // namespace
