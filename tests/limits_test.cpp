// Too few descriptors or too little memory: a change is refused cleanly or done whole,
// never done and then failed; the start-up and the reports end with a message, never an
// abort.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"

namespace {

// Runs the program in `dir` under the shell's `ulimit` with `limit` (such as "-n 5").
RunResult runLimited(const ProgramDir& dir, const std::string& limit, const std::string& input,
                     const std::vector<std::string>& arguments = {},
                     const std::vector<std::string>& environment = {}) {
    Command command;
    command.argv = {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$@\"", "sh", mainProgram()};
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    command.environment = environment;
    command.input = input;
    return runCommand(dir.path(), command);
}

// The sanitizers' runtimes need room of their own: AddressSanitizer far more address space
// than any small limit leaves, UndefinedBehaviorSanitizer descriptors to read the memory
// map with for its checks.
#define SKIP_IN_SANITIZER_BUILD() \
    if (TALLYKEEP_SANITIZER_BUILD) GTEST_SKIP() << "the sanitizers cannot run under such limits"

// What a limited run of `op` may leave: the change reported done, whole and in the
// journal, with no warning; or the old store, nothing beside it, and no word of the
// journal. Whatever the limit, never an abort. True when the change was done.
bool expectDoneOrRefused(const ProgramDir& dir, const ChangingOperation& op, const RunResult& run) {
    EXPECT_NE(run.signal, SIGABRT) << run.err;
    EXPECT_NE(run.exitStatus, 134) << run.err;
    const std::string words = wordsOf(op, run);
    const bool done = occurrences(words, op.success) == 1;
    if (done) {
        EXPECT_TRUE(sameStore(dir.store(), op.after));
        EXPECT_EQ(words.find("journal"), std::string::npos) << words;
        EXPECT_EQ(words.find("not confirmed"), std::string::npos) << words;
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        expectJournalKeepsToTheStore(dir, op, words);
    } else {
        EXPECT_TRUE(holdsOld(dir.store(), op)) << words << run.err;
        EXPECT_EQ(strayFiles(dir), std::vector<std::string>{}) << words;
        EXPECT_EQ(words.find("journal"), std::string::npos) << words;
    }
    return done;
}

// The operations that run without the fault injector's help.
std::vector<ChangingOperation> plainOperations() {
    std::vector<ChangingOperation> plain;
    for (const ChangingOperation& op : changingOperations()) {
        if (op.environment.empty()) plain.push_back(op);
    }
    return plain;
}

// From no descriptor beyond the standard three up to enough for every step: the first
// that a change lacks refuses it, whether it is the store's, the scratch file's, the
// directory's or the journal's. A close used to rename the new store in and then fail
// to open the directory to sync it.
TEST(Limits, TooFewDescriptorsRefuseAChangeCleanly) {
    SKIP_IN_SANITIZER_BUILD();
    for (const ChangingOperation& op : plainOperations()) {
        int done = 0;
        for (int descriptors = 3; descriptors <= 12; ++descriptors) {
            SCOPED_TRACE(op.name + ", ulimit -n " + std::to_string(descriptors));
            ProgramDir dir;
            prepare(dir, op);
            const RunResult run = runLimited(dir, "-n " + std::to_string(descriptors), op.input,
                                             argumentsFor(dir, op));
            if (expectDoneOrRefused(dir, op, run)) {
                ++done;
            } else if (!loaderCouldNotStart(run)) {
                // Said after the failure's own text, or on standard error where the
                // register itself could not be opened (unless the program could not even be
                // loaded, its libraries needing a descriptor).
                EXPECT_NE((run.out + run.err).find("Too many open files"), std::string::npos)
                    << wordsOf(op, run);
            }
        }
        EXPECT_GT(done, 0) << op.name << " was never done";
    }
}

// Address-space limits in small steps, from one the program cannot even be loaded under
// up to one its work fits in: memory that runs out refuses a change before its commit
// ("tallykeep: Cannot allocate memory", status 1), and never aborts the program.
constexpr unsigned LOWEST_LIMIT_KIB = 1024;
constexpr unsigned HIGHEST_LIMIT_KIB = 64 * 1024;
constexpr unsigned LIMIT_STEP_KIB = 24;
const std::string NO_MEMORY = "tallykeep: Cannot allocate memory\n";

TEST(Limits, TooLittleMemoryRefusesAChangeCleanly) {
    SKIP_IN_SANITIZER_BUILD();
    for (const ChangingOperation& op : plainOperations()) {
        int refused = 0;
        int doneInARow = 0;
        for (unsigned limit = LOWEST_LIMIT_KIB; limit <= HIGHEST_LIMIT_KIB && doneInARow < 8;
             limit += LIMIT_STEP_KIB) {
            SCOPED_TRACE(op.name + ", ulimit -v " + std::to_string(limit));
            ProgramDir dir;
            prepare(dir, op);
            const RunResult run = runLimited(dir, "-v " + std::to_string(limit), op.input,
                                             argumentsFor(dir, op));
            // A build on the system's C++ runtime cannot even be loaded under the lowest
            // limits: the program never ran, and the old store must be all there is.
            if (loaderCouldNotStart(run)) {
                EXPECT_TRUE(holdsOld(dir.store(), op));
                EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
                continue;
            }
            if (expectDoneOrRefused(dir, op, run)) {
                ++doneInARow;
            } else {
                doneInARow = 0;
                if (run.err == NO_MEMORY) ++refused;
            }
        }
        EXPECT_EQ(doneInARow, 8) << op.name << " was never done";
        EXPECT_GT(refused, 0) << op.name << " never ran out of memory";
    }
}

TEST(Limits, TooLittleMemoryEndsTheReportsAndTheStartUpWithAMessage) {
    SKIP_IN_SANITIZER_BUILD();
    const std::string store = storedRecord(5, "Ann", 'S', 100) + storedRecord(6, "Bo", 'C', 7);
    const std::string journal =
        "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
        "old_balance\r\n2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n"
        "2026-03-01T09:00:00Z,ann,tallykeep,open,6,Bo,C,7,,,,\r\n";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
    } runs[] = {
        {"the start-up", {}, "8\n\n"},          {"the list", {}, "5\n\n8\n\n"},
        {"--check", {"--check"}, ""},           {"--history", {"--history"}, ""},
        {"--export-csv", {"--export-csv"}, ""},
    };
    for (const auto& r : runs) {
        int ranOut = 0;
        int whole = 0;
        for (unsigned limit = LOWEST_LIMIT_KIB; limit <= HIGHEST_LIMIT_KIB && whole < 8;
             limit += LIMIT_STEP_KIB) {
            SCOPED_TRACE(std::string(r.what) + ", ulimit -v " + std::to_string(limit));
            ProgramDir dir;
            dir.writeStore(store);
            dir.writeFile("account.log", journal);
            const RunResult run = runLimited(dir, "-v " + std::to_string(limit), r.input,
                                             r.arguments);
            EXPECT_NE(run.signal, SIGABRT) << run.err;
            EXPECT_NE(run.exitStatus, 134) << run.err;
            EXPECT_EQ(dir.store(), store);
            EXPECT_EQ(dir.readFile("account.log"), journal);
            if (loaderCouldNotStart(run)) continue;  // never ran: nothing more to judge
            if (run.exitStatus == 0) {
                ++whole;
            } else {
                whole = 0;
                if (run.err == NO_MEMORY) ++ranOut;
            }
        }
        EXPECT_EQ(whole, 8) << r.what << " never ran";
        EXPECT_GT(ranOut, 0) << r.what << " never ran out of memory";
    }
}

}  // namespace
