// SIGKILL strikes an import of 10^4 rows at every watched open, write, sync, rename,
// close and removal, into a register and where there is none: afterwards the register
// is the old one (or none) or the whole new one, never part of the import, and a
// leftover scratch file does not disturb the next import. Then what the table of
// changing operations cannot show: an import short of memory, a journal cut short, an
// interrupt. (A failed call at every point is in the fault sweep, whose table holds the
// imports.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"

namespace {

constexpr int IMPORT_ROWS = 10000;
constexpr int OLD_RECORDS = 300;

struct ImportCase {
    std::string csv;
    std::string imported;  // the records the rows become
    std::string old;
};

ImportCase importCase() {
    ImportCase c;
    c.csv = "number,name,type,balance\r\n";
    for (int i = 1; i <= IMPORT_ROWS; ++i) {
        const std::string name = "Imported " + std::to_string(i);
        c.csv += std::to_string(i) + "," + name + ",S," + std::to_string(i * 3) + "\r\n";
        c.imported += storedRecord(i, name, 'S', i * 3);
    }
    for (int i = 1; i <= OLD_RECORDS; ++i) {
        c.old += storedRecord(100000 + i, "Old " + std::to_string(i), 'C', i,
                              static_cast<unsigned char>(i % 2 == 0 ? 0x5A : 0));
    }
    return c;
}

// runWithFault starts a program without arguments, so the import runs through a script
// that the injector passes by: it watches only the register's files.
std::string importScript(const ProgramDir& dir) {
    dir.writeFile("import.sh", "#!/bin/sh\nexec '" + mainProgram() + "' --import-csv in.csv\n");
    const std::filesystem::path script = dir.path() / "import.sh";
    ::chmod(script.c_str(), 0755);
    return script.string();
}

void resetRegister(const ProgramDir& dir, const std::optional<std::string>& before) {
    std::filesystem::remove(dir.path() / "account.dat");
    if (before) dir.writeStore(*before);
}

// One import to strike: the register before it (none when missing) and after it, in a
// directory holding the file and the script, with the calls a clean run made.
struct Scenario {
    std::optional<std::string> before;
    std::string after;
    ProgramDir dir;
    std::string script;
    FaultReport clean;
    RunResult cleanRun;

    Scenario(const ImportCase& c, bool missing)
        : before(missing ? std::nullopt : std::optional<std::string>(c.old)),
          after((missing ? "" : c.old) + c.imported) {
        dir.writeFile("in.csv", c.csv);
        script = importScript(dir);
        resetRegister(dir, before);
        cleanRun = runWithFault(dir, script, "", Fault{}, &clean);
    }

    RunResult runWith(const Fault& fault) {
        resetRegister(dir, before);
        return runWithFault(dir, script, "", fault);
    }
};

const char* scenarioName(bool missing) {
    return missing ? "no register yet" : "a register of records";
}

#define SKIP_IN_SANITIZER_BUILD() \
    if (TALLYKEEP_SANITIZER_BUILD) GTEST_SKIP() << "the crash test runs in the plain build"

TEST(ImportCrash, KillsAtEveryWatchedCallLeaveTheOldOrTheWholeNewRegister) {
    SKIP_IN_SANITIZER_BUILD();
    const ImportCase c = importCase();
    const std::string success = "imported " + std::to_string(IMPORT_ROWS) + " records\n";
    long kills = 0;
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(scenarioName(missing));
        Scenario scenario(c, missing);
        const ProgramDir& dir = scenario.dir;
        const std::optional<std::string>& before = scenario.before;
        const std::string& after = scenario.after;
        ASSERT_EQ(scenario.cleanRun.out, success) << scenario.cleanRun.err;
        ASSERT_TRUE(sameStore(dir.store(), after));
        ASSERT_GT(scenario.clean.calls["write"], 5);
        for (const auto& [kind, calls] : scenario.clean.calls) {
            for (long at = 1; at <= calls; ++at) {
                for (const char* mode : {"kill-before", "kill-after"}) {
                    SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + mode);
                    const RunResult run = scenario.runWith(faultAt(kind, at, mode));
                    ASSERT_EQ(run.signal, SIGKILL);
                    ++kills;
                    const std::optional<std::string> store = dir.store();
                    // Success is said only once the whole import is on disk.
                    if (store != before || run.out == success) {
                        EXPECT_TRUE(run.out.empty() || run.out == success) << run.out;
                        ASSERT_TRUE(sameStore(store, after))
                            << "a register with part of the import";
                        continue;
                    }
                    // The import never happened: done again, with what the kill left
                    // behind, it imports everything.
                    const RunResult again = runWithFault(dir, scenario.script, "", Fault{});
                    EXPECT_EQ(again.out, success) << again.err;
                    EXPECT_TRUE(sameStore(dir.store(), after));
                    EXPECT_FALSE(dir.holdsScratchFile());
                }
            }
        }
    }
    std::cout << "[ crash    ] " << kills << " kills during imports of " << IMPORT_ROWS
              << " rows\n";
    EXPECT_GT(kills, 0);
}

// Where unnamed files cannot be named, or there are none, the new register is made
// through a privately named file, which is gone afterwards.
TEST(ImportFaults, WithoutUnnamedFilesTheNewRegisterIsMadeAllTheSame) {
    const ImportCase c = importCase();
    for (const auto& environment : {withoutProc(), withoutUnnamedFiles()}) {
        ProgramDir dir;
        dir.writeFile("in.csv", c.csv);
        const std::string script = importScript(dir);
        Fault fault;
        fault.environment = environment;
        const RunResult run = runWithFault(dir, script, "", fault);
        EXPECT_EQ(run.out, "imported " + std::to_string(IMPORT_ROWS) + " records\n") << run.err;
        EXPECT_TRUE(sameStore(dir.store(), c.imported));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator{}),
                  4);  // the register, its journal, the file and the script
    }
}

// A big import under a small address-space limit, at limits from too small to start to
// large enough for everything: before its commit, a want of memory refuses the import
// with nothing changed and no file left; after it, the import is done (status 0) and a
// journal it could not write is a warning. Never an abort, never a committed import
// that says it failed, so a retry never brings the records in twice.
TEST(ImportFaults, ASmallAddressSpaceNeverAbortsNorFailsACommittedImport) {
    SKIP_IN_SANITIZER_BUILD();
    constexpr int ROWS = 100000;
    std::string csv = "number,name,type,balance\r\n";
    std::string imported;
    for (int i = 1; i <= ROWS; ++i) {
        csv += std::to_string(i) + ",Holder " + std::to_string(i) + ",S,1\r\n";
        imported += storedRecord(i, "Holder " + std::to_string(i), 'S', 1);
    }
    const std::string old = storedRecord(-1, "Old", 'C', 5);
    const std::string success = "imported " + std::to_string(ROWS) + " records\n";
    int done = 0;
    int refused = 0;
    int notStarted = 0;
    for (const bool missing : {false, true}) {
        for (int limitKiB = 4000; limitKiB <= 16000; limitKiB += 1000) {
            SCOPED_TRACE(std::string(missing ? "no register, " : "a register, ") + "ulimit -v " +
                         std::to_string(limitKiB));
            ProgramDir dir;
            dir.writeFile("in.csv", csv);
            if (!missing) dir.writeStore(old);
            Command command;
            command.argv = {
                "/bin/sh", "-c",
                "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\" --import-csv in.csv",
                mainProgram()};
            const RunResult run = runCommand(dir.path(), command);
            ASSERT_EQ(run.signal, 0) << run.err;
            const std::optional<std::string> journal = dir.readFile("account.log");
            const bool neverRan = loaderCouldNotStart(run);
            if (neverRan || (run.exitStatus == 1 && run.out.empty())) {
                // Refused before the commit, or never started: the dynamic loader of a
                // build on the system's C++ runtime cannot map its libraries in so little.
                ++(neverRan ? notStarted : refused);
                EXPECT_EQ(dir.store(), missing ? std::nullopt : std::optional<std::string>(old));
                for (const std::string& name : dir.names()) {
                    EXPECT_TRUE(name == "in.csv" || (name == "account.dat" && !missing)) << name;
                }
                continue;
            }
            ++done;
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.out, success);
            EXPECT_TRUE(sameStore(dir.store(), (missing ? "" : old) + imported));
            const std::size_t lines = occurrences(journal.value_or(""), ",import,");
            if (lines != static_cast<std::size_t>(ROWS)) {
                EXPECT_TRUE(run.err.starts_with(
                    "tallykeep: the import is not in the journal: " + std::to_string(lines) +
                    " of the " + std::to_string(ROWS) + " records reached it: "))
                    << run.err;
            }
        }
    }
    // Both sides of the commit were reached.
    EXPECT_GT(done, 0);
    EXPECT_GT(refused, 0);
}

// The journal fails after some of its blocks: the import stands, and its warning says how
// many of the records reached the journal, which holds just those.
TEST(ImportFaults, AJournalCutShortIsAWarningThatCountsTheRecordsInIt) {
    constexpr int ROWS = 150000;
    std::string csv = "number,name,type,balance\r\n";
    for (int i = 1; i <= ROWS; ++i)
        csv += std::to_string(i) + ",Holder " + std::to_string(i) + ",S,1\r\n";
    ProgramDir dir;
    dir.writeFile("in.csv", csv);
    const std::string script = importScript(dir);
    FaultReport clean;
    const RunResult cleanRun = runWithFault(dir, script, "", Fault{}, &clean);
    ASSERT_EQ(cleanRun.exitStatus, 0) << cleanRun.err;
    const std::optional<std::string> store = dir.store();
    ASSERT_EQ(occurrences(dir.readFile("account.log").value_or(""), ",import,"),
              static_cast<std::size_t>(ROWS));
    std::filesystem::remove(dir.path() / "account.dat");
    std::filesystem::remove(dir.path() / "account.log");
    // The last sync is the journal's last block.
    const RunResult run = runWithFault(dir, script, "",
                                       faultAt("fsync", clean.calls["fsync"], "once"));
    EXPECT_EQ(run.out, "imported " + std::to_string(ROWS) + " records\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(sameStore(dir.store(), store));
    const std::size_t lines = occurrences(dir.readFile("account.log").value_or(""), ",import,");
    EXPECT_GT(lines, 0U);
    EXPECT_LT(lines, static_cast<std::size_t>(ROWS));
    EXPECT_EQ(run.err, "tallykeep: the import is not in the journal: " + std::to_string(lines) +
                           " of the " + std::to_string(ROWS) +
                           " records reached it: Input/output error\n");
}

// A signal that asks the program to end while the new register is built abandons the
// import: it says so in a word, leaves the old register and no scratch file, and the
// program ends as the signal asks.
TEST(ImportFaults, AnInterruptedImportSaysSoAndLeavesTheOldRegister) {
    const std::string strace = findProgram("strace");
    if (strace.empty()) GTEST_SKIP() << notInstalled("strace", "strace");
    const ImportCase c = importCase();
    ProgramDir dir;
    dir.writeFile("in.csv", c.csv);
    dir.writeStore(c.old);
    // The writes of the staged rows come first; the signal comes at the new register's.
    const Command command = underStrace(strace, "pwrite64:signal=SIGINT:when=14",
                                        {mainProgram(), "--import-csv", "in.csv"});
    const RunResult run = runCommand(dir.path(), command);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(run.err, "tallykeep: account.dat: interrupted\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(sameStore(dir.store(), c.old));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "in.csv"}));
}

}  // namespace
