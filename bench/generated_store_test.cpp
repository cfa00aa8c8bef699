// The generator's store is what the benchmark times, so it must be a store the program
// reads as intended: N whole records, listed one row each.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/generated_records.h"
#include "tests/support/program_run.h"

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

// Runs the probe with `args` in `dir`, where it works on "account.dat"; its status.
int runProbe(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(TALLYKEEP_BENCH_PROBE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) == 0) ::execv(TALLYKEEP_BENCH_PROBE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The store the probe leaves, run with `args` in a fresh directory holding `before`;
// nullopt when it failed or left its scratch file.
std::optional<std::string> storeAfterProbe(const std::string& before,
                                           const std::vector<std::string>& args) {
    const ProgramDir dir;
    dir.writeStore(before);
    if (runProbe(dir.path(), args) != 0 || dir.exists("Temp.dat")) return std::nullopt;
    return dir.store();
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

// The close's probes are its limit only if they do its work: they must leave the store a
// close leaves, here with the closed number twice, so the kept records come in three runs
// and the second run starts past a block.
TEST(GeneratedStore, TheCopyProbesLeaveTheStoreACloseLeaves) {
    ProgramDir closed;
    ASSERT_EQ(runGenerator("2500", (closed.path() / "account.dat").string()), 0);
    const std::string before = *closed.store() + storedRecord(1250, "Second", 'S', 7) +
                               storedRecord(9999, "Last", 'C', 1);
    closed.writeStore(before);
    EXPECT_EQ(closed.run(mainProgram(), "6\n1250\n\n8\n\n").exitStatus, 0);
    const std::optional<std::string> after = closed.store();
    EXPECT_EQ(after->size(), before.size() - std::size_t{2} * 64);
    EXPECT_EQ(storeAfterProbe(before, {"copy", "1250"}), after);
    EXPECT_EQ(storeAfterProbe(before, {"copy-blocks", "1250"}), after);
}

TEST(GeneratedStore, TheImportProbeWritesARegisterAndAJournalOfTheSizesAsked) {
    ProgramDir dir;
    EXPECT_EQ(runProbe(dir.path(), {"import", "3000", "5000000"}), 0);
    EXPECT_EQ(dir.store()->size(), 3000U * 64);
    EXPECT_EQ(dir.readFile("account.log")->size(), 5000000U);
    EXPECT_EQ(runProbe(dir.path(), {"import", "3000", "-1"}), 2);
}

TEST(GeneratedStore, RefusesACountThatIsNotANumber) {
    ProgramDir dir;
    EXPECT_EQ(runGenerator("12x", (dir.path() / "account.dat").string()), 2);
    EXPECT_FALSE(dir.exists("account.dat"));
}

}  // namespace
