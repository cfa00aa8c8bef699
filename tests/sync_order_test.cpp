// The stand-in for a power cut: under strace, every write to the store or the scratch
// file must be synced, and the directory synced after a rename or a creation, before the
// program says the change is done. Skipping one sync through the injector, or editing a
// sync out of a trace, must be caught.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"
#include "tests/support/trace_audit.h"

namespace {

// An empty result makes the calling test skip. With CI set, the failure recorded here still stands
// after that skip, so the test is reported as failed.
std::string stracePath() {
    std::string path = findProgram("strace");
    if (path.empty() && std::getenv("CI") != nullptr) {
        ADD_FAILURE() << "strace is missing; .ci/run installs it";
    }
    return path;
}

struct Traced {
    RunResult run;
    std::string trace;
};

// Runs `op` under strace; `extra` adds options such as a syscall injection, and
// `environment` goes to the program alone. `prepared`: the directory is as the caller
// left it, else it is prepared for `op`.
Traced traced(const ProgramDir& dir, const std::string& strace, const ChangingOperation& op,
              const std::vector<std::string>& extra = {},
              const std::vector<std::string>& environment = {}, bool prepared = false) {
    if (!prepared) prepare(dir, op);
    const std::string traceFile = (dir.path().parent_path() / "trace").string();
    Command command;
    const std::string traced =
        "trace=open,openat,creat,write,writev,pwrite64,pwritev,pwritev2,fsync,"
        "fdatasync,rename,renameat,renameat2,link,linkat,close,ftruncate,unlink,unlinkat,"
        "copy_file_range";
    command.argv = {strace, "-f", "-y", "-s", "4096", "-o", traceFile, "-e", traced};
    command.argv.insert(command.argv.end(), extra.begin(), extra.end());
    // The leak checker cannot run under ptrace.
    command.argv.push_back("-E");
    command.argv.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    for (const std::string& entry : op.environment) {
        command.argv.push_back("-E");
        command.argv.push_back(entry);
    }
    for (const std::string& entry : environment) {
        command.argv.push_back("-E");
        command.argv.push_back(entry);
    }
    command.argv.push_back(mainProgram());
    const std::vector<std::string> arguments = argumentsFor(dir, op);
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    command.input = op.input;
    Traced result;
    result.run = runCommand(dir.path(), command);
    std::ifstream in(traceFile);
    result.trace.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

// Each finding ends in a newline, so an empty list gives an empty string, and a failed comparison
// prints the findings themselves.
std::string joined(const std::vector<std::string>& findings) {
    std::string text;
    for (const std::string& finding : findings) text += finding + "\n";
    return text;
}

// Counts lines that start with a pid and then fsync or fdatasync; the closing trace in the last
// test would give 2. The loops use the count as the range of syncs to break, one per run.
int syncsIn(const std::string& trace) {
    static const std::regex sync(R"((^|\n)\d+\s+f(data)?sync\()");
    return static_cast<int>(std::distance(std::sregex_iterator(trace.begin(), trace.end(), sync),
                                          std::sregex_iterator()));
}

TEST(SyncOrder, EveryChangeIsSyncedBeforeItIsReported) {
    const std::string strace = stracePath();
    if (strace.empty())
        GTEST_SKIP() << notInstalled("strace", "strace") << "; the sync-order audit is skipped";
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        const Traced clean = traced(dir, strace, op);
        ASSERT_EQ(clean.run.exitStatus, 0) << clean.run.err;
        ASSERT_EQ(successMessagesIn(clean.trace), 1) << clean.trace;
        EXPECT_EQ(joined(auditSyncOrder(clean.trace)), "");
        EXPECT_TRUE(sameStore(dir.store(), op.after));
    }
}

TEST(SyncOrder, AFailedSyncIsNeverRetriedNorFollowedBySuccess) {
    const std::string strace = stracePath();
    if (strace.empty())
        GTEST_SKIP() << notInstalled("strace", "strace") << "; the sync-order audit is skipped";
    int failedSyncs = 0;
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        const int syncs = syncsIn(traced(dir, strace, op).trace);
        ASSERT_GT(syncs, 0);
        for (int n = 1; n <= syncs; ++n) {
            SCOPED_TRACE("sync #" + std::to_string(n) + " fails");
            const Traced failed = traced(
                dir, strace, op,
                {"-e", "inject=fsync,fdatasync:error=EIO:when=" + std::to_string(n)});
            ASSERT_NE(failed.trace.find("(INJECTED)"), std::string::npos);
            EXPECT_EQ(joined(auditSyncOrder(failed.trace)), "");
            // A failed sync of the journal leaves the change standing, reported with the
            // warning that it is not in the journal; so does a failed sync of a transfer's
            // records or of its piece's cut, after its commit, with the warning that it is
            // not confirmed on disk.
            const bool journal = aJournalSyncFailed(failed.trace);
            const bool committed = aTransferSyncFailedAfterItsCommit(failed.trace);
            EXPECT_EQ(successMessagesIn(failed.trace), journal || committed ? 1 : 0);
            if (journal) {
                EXPECT_NE((failed.run.out + failed.run.err).find("not in the journal: "),
                          std::string::npos);
            }
            if (committed) {
                EXPECT_NE(failed.run.err.find("not confirmed on disk: "), std::string::npos)
                    << failed.run.err;
            }
            ++failedSyncs;
        }
    }
    std::cout << "[ sync     ] " << failedSyncs << " runs with a failed sync\n";
}

// Whether, after the injected failure of a sync, the store had its old bytes written back
// (or its new tail cut off) and then synced again: an undo that a crash cannot take back.
bool undoIsSyncedAfterTheFailure(const std::string& trace) {
    // The mark ends the line of the failed sync, so the search covers only later calls and the
    // change itself is not mistaken for its undo.
    const std::size_t failure = trace.find("(INJECTED)");
    if (failure == std::string::npos) return false;
    static const std::regex undo(R"((pwrite64|ftruncate)\(\d+<[^>]*account\.dat>)");
    // The "= 0" accepts only a sync that worked. It is looked for after the first undo write, so a
    // sync that came before that write does not count.
    static const std::regex sync(R"(fsync\(\d+<[^>]*account\.dat>\) = 0)");
    std::smatch found;
    const std::string after = trace.substr(failure);
    if (!std::regex_search(after, found, undo)) return false;
    const std::string rest = found.suffix();
    return std::regex_search(rest, sync);
}

TEST(SyncOrder, AnUndoAfterAFailedSyncIsSyncedToo) {
    const std::string strace = stracePath();
    if (strace.empty())
        GTEST_SKIP() << notInstalled("strace", "strace") << "; the sync-order audit is skipped";
    for (const ChangingOperation& op : changingOperations()) {
        if (op.name != "open" && op.name != "deposit" && op.name != "edit") continue;
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        const Traced failed = traced(dir, strace, op,
                                     {"-e", "inject=fsync,fdatasync:error=EIO:when=1"});
        EXPECT_TRUE(undoIsSyncedAfterTheFailure(failed.trace)) << failed.trace;
        EXPECT_TRUE(sameStore(dir.store(), op.before));
    }
}

TEST(SyncOrder, TheAuditCatchesASkippedSync) {
    const std::string strace = stracePath();
    if (strace.empty())
        GTEST_SKIP() << notInstalled("strace", "strace") << "; the sync-order audit is skipped";
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        const int syncs = syncsIn(traced(dir, strace, op).trace);
        for (int n = 1; n <= syncs; ++n) {
            SCOPED_TRACE("sync #" + std::to_string(n) + " skipped");
            // The program believes the sync worked; only the trace can tell.
            const Traced skipped = traced(
                dir, strace, op, {},
                {"LD_PRELOAD=" + faultInjectorPath(), "TALLYKEEP_FAULT_KIND=fsync",
                 "TALLYKEEP_FAULT_AT=" + std::to_string(n), "TALLYKEEP_FAULT_MODE=skip"});
            ASSERT_EQ(successMessagesIn(skipped.trace), 1);
            EXPECT_NE(joined(auditSyncOrder(skipped.trace)), "");
        }
    }
}

// A run that opens a register left by an interrupted transfer settles it first, then
// makes a transfer of its own: its piece found with only the first line in the journal
// (the settling writes the second, then the records, then cuts the piece), or with both.
ChangingOperation transferAfterASettling() {
    ChangingOperation op = smallTransfer();
    op.name = "a transfer after a settling";
    op.arguments = {"transfer", "2", "3", "10"};
    op.before = op.after;
    op.after = storedRecord(1, "Ann", 'S', 50) + storedRecord(2, "Bob", 'C', 240, 0xAB) +
               storedRecord(3, "Cy", 'S', 310) + storedRecord(2, "Dup", 'C', 50);
    op.success = "transfer 2 3: balances 240 310\n";
    return op;
}

Traced settlingRun(const ProgramDir& dir, const std::string& strace, int linesLeft,
                   const std::vector<std::string>& environment = {}) {
    leaveInterruptedTransfer(dir, smallTransfer(), linesLeft);
    return traced(dir, strace, transferAfterASettling(), {}, environment, true);
}

TEST(SyncOrder, ASettlingRunKeepsTheOrderAndEachSkippedSyncIsCaught) {
    const std::string strace = stracePath();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed; the sync-order audit is skipped";
    const ChangingOperation op = transferAfterASettling();
    for (const int linesLeft : {1, 2}) {
        SCOPED_TRACE(std::to_string(linesLeft) + " of the transfer's lines in the journal");
        ProgramDir dir;
        const Traced clean = settlingRun(dir, strace, linesLeft);
        ASSERT_EQ(clean.run.out, op.success) << clean.run.err;
        EXPECT_EQ(joined(auditSyncOrder(clean.trace)), "");
        EXPECT_TRUE(sameStore(dir.store(), op.after));
        const std::string journal = dir.readFile("account.log").value_or("");
        EXPECT_EQ(occurrences(journal, ",transfer-out,"), 2u) << journal;
        EXPECT_EQ(occurrences(journal, ",transfer-in,"), 2u) << journal;
        const int syncs = syncsIn(clean.trace);
        for (int n = 1; n <= syncs; ++n) {
            SCOPED_TRACE("sync #" + std::to_string(n) + " skipped");
            const Traced skipped = settlingRun(
                dir, strace, linesLeft,
                {"LD_PRELOAD=" + faultInjectorPath(), "TALLYKEEP_FAULT_KIND=fsync",
                 "TALLYKEEP_FAULT_AT=" + std::to_string(n), "TALLYKEEP_FAULT_MODE=skip"});
            ASSERT_EQ(successMessagesIn(skipped.trace), 1);
            EXPECT_NE(joined(auditSyncOrder(skipped.trace)), "");
        }
    }
}

TEST(SyncOrder, TheAuditCatchesEditedTraces) {
    const std::string cwd =
        "7 openat(AT_FDCWD</w>, \"account.dat\", O_RDONLY|O_CLOEXEC) = 3</w/account.dat>\n";
    const std::string closing =
        cwd +
        "7 openat(AT_FDCWD</w>, \"Temp.dat\", O_WRONLY|O_CREAT|O_EXCL, 0644) = 4</w/Temp.dat>\n"
        "7 write(4</w/Temp.dat>, \"\\1\\0\\0\\0Ann\"..., 64) = 64\n"
        "7 fsync(4</w/Temp.dat>) = 0\n"
        "7 close(4</w/Temp.dat>) = 0\n"
        "7 rename(\"Temp.dat\", \"account.dat\") = 0\n"
        "7 openat(AT_FDCWD</w>, \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3</w>\n"
        "7 fsync(3</w>) = 0\n"
        "7 write(1<pipe:[9]>, \"\\n\\nRecord Deleted ..\", 19) = 19\n";
    EXPECT_EQ(joined(auditSyncOrder(closing)), "");
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string trace = closing;
        trace.replace(trace.find(from), from.size(), to);
        return joined(auditSyncOrder(trace));
    };
    EXPECT_EQ(edited("7 fsync(4</w/Temp.dat>) = 0\n", ""),
              "Temp.dat is renamed before it is synced\n"
              "\"Record Deleted ..\" before account.dat is synced\n");
    EXPECT_EQ(edited("7 fsync(3</w>) = 0\n", ""),
              "\"Record Deleted ..\" before the directory is synced\n");
    // The kept records the kernel copies are written like any others: a copy the
    // scratch file's sync does not follow is caught.
    const std::string written = "7 write(4</w/Temp.dat>, \"\\1\\0\\0\\0Ann\"..., 64) = 64\n";
    const std::string copied =
        "7 copy_file_range(3</w/account.dat>, [0], 4</w/Temp.dat>, [0], 64, 0) = 64\n";
    EXPECT_EQ(edited(written, copied), "");
    std::string copiedUnsynced = closing;
    copiedUnsynced.replace(copiedUnsynced.find(written), written.size(), copied);
    const std::string scratchSync = "7 fsync(4</w/Temp.dat>) = 0\n";
    copiedUnsynced.erase(copiedUnsynced.find(scratchSync), scratchSync.size());
    EXPECT_EQ(joined(auditSyncOrder(copiedUnsynced)),
              "Temp.dat is renamed before it is synced\n"
              "\"Record Deleted ..\" before account.dat is synced\n");
    EXPECT_EQ(edited("7 fsync(3</w>) = 0\n",
                     "7 fsync(3</w>) = -1 EIO (Input/output error)\n"
                     "7 fsync(3</w>) = 0\n"),
              "the sync of the directory is retried after it failed\n"
              "\"Record Deleted ..\" after a failed sync\n");

    const std::string updating =
        "7 openat(AT_FDCWD</w>, \"account.dat\", O_RDWR|O_CLOEXEC) = 3</w/account.dat>\n"
        "7 pwrite64(3</w/account.dat>, \"\\2\\0\\0\\0Bob\"..., 64, 64) = 64\n"
        "7 fsync(3</w/account.dat>) = 0\n"
        "7 openat(AT_FDCWD</w>, \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 4</w>\n"
        "7 fsync(4</w>) = 0\n"
        "7 write(1<pipe:[9]>, \"\\n\\n\\t\\t\\tRecord Updated\", 17) = 17\n";
    EXPECT_EQ(joined(auditSyncOrder(updating)), "");
    std::string undirected = updating;
    undirected.erase(undirected.find("7 fsync(4"), std::string("7 fsync(4</w>) = 0\n").size());
    EXPECT_EQ(joined(auditSyncOrder(undirected)),
              "\"Record Updated\" before the directory is synced\n");
    // The other direction: a success message written before the change it reports.
    const auto moved = [](std::string trace, const std::string& line, const std::string& before) {
        trace.erase(trace.find(line), line.size());
        trace.insert(trace.find(before), line);
        return joined(auditSyncOrder(trace));
    };
    const std::string updated =
        "7 write(1<pipe:[9]>, \"\\n\\n\\t\\t\\tRecord Updated\", 17) = 17\n";
    EXPECT_EQ(moved(updating, updated, "7 pwrite64"),
              "account.dat is written after \"Record Updated\" was written\n");
    const std::string deleted = "7 write(1<pipe:[9]>, \"\\n\\nRecord Deleted ..\", 19) = 19\n";
    EXPECT_EQ(moved(closing, deleted, "7 rename("),
              "\"Record Deleted ..\" before the directory is synced\n"
              "Temp.dat is renamed after \"Record Deleted ..\" was written\n");
    std::string unsynced = updating;
    unsynced.erase(unsynced.find("7 fsync"),
                   std::string("7 fsync(3</w/account.dat>) = 0\n").size());
    EXPECT_EQ(joined(auditSyncOrder(unsynced)),
              "\"Record Updated\" before account.dat is synced\n");

    // A transfer: its piece, the directory, its lines, both records, the piece cut off.
    const std::string transferring =
        "7 openat(AT_FDCWD</w>, \"account.dat\", O_RDWR|O_CLOEXEC) = 3</w/account.dat>\n"
        "7 openat(AT_FDCWD</w>, \"account.log\", O_RDWR|O_APPEND|O_CLOEXEC) = 5</w/account.log>\n"
        "7 pwrite64(3</w/account.dat>, \"TKX2\\0\\0\"..., 60, 192) = 60\n"
        "7 fsync(3</w/account.dat>) = 0\n"
        "7 openat(AT_FDCWD</w>, \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 6</w>\n"
        "7 fsync(6</w>) = 0\n"
        "7 write(5</w/account.log>, \"T,u,tallykeep,transfer-out,1,Ann,S,50,50,,,,2\\r\\nT,u,"
        "tallykeep,transfer-in,2,Bob,C,250,50,,,,1\\r\\n\", 90) = 90\n"
        "7 fsync(5</w/account.log>) = 0\n"
        "7 pwrite64(3</w/account.dat>, \"\\1\\0\\0\\0Ann\"..., 64, 0) = 64\n"
        "7 pwrite64(3</w/account.dat>, \"\\2\\0\\0\\0Bob\"..., 64, 64) = 64\n"
        "7 fsync(3</w/account.dat>) = 0\n"
        "7 ftruncate(3</w/account.dat>, 192) = 0\n"
        "7 fsync(3</w/account.dat>) = 0\n"
        "7 write(1<pipe:[9]>, \"transfer 1 2: balances 50 250\\n\", 30) = 30\n";
    EXPECT_EQ(joined(auditSyncOrder(transferring)), "");
    const auto transferEdited = [&](const std::string& from, const std::string& to) {
        std::string trace = transferring;
        const std::size_t at = trace.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        trace.replace(at, from.size(), to);
        return joined(auditSyncOrder(trace));
    };
    const std::string storeSync = "7 fsync(3</w/account.dat>) = 0\n";
    const std::string linesFirst =
        "account.log is written before the change is synced\n"
        "the transfer's lines are written before its piece and the directory are synced\n";
    EXPECT_EQ(transferEdited(storeSync + "7 openat", "7 openat"), linesFirst);
    EXPECT_EQ(transferEdited("7 fsync(6</w>) = 0\n", ""),
              linesFirst + "\": balances \" before the directory is synced\n");
    EXPECT_EQ(transferEdited("7 fsync(5</w/account.log>) = 0\n", ""),
              "account.dat is written before the transfer's lines are synced\n"
              "account.dat is written before the transfer's lines are synced\n"
              "\": balances \" before the journal is synced\n");
    EXPECT_EQ(transferEdited(storeSync + "7 ftruncate", "7 ftruncate"),
              "account.dat is cut before what was written to it is synced\n");
    EXPECT_EQ(transferEdited("192) = 0\n" + storeSync, "192) = 0\n"),
              "\": balances \" before account.dat is synced\n");
    EXPECT_EQ(transferEdited("7 ftruncate(3</w/account.dat>, 192) = 0\n", ""),
              "\": balances \" before the transfer's piece is cut\n");
    // The records' sync failed after the commit: made, with its warning only.
    const std::string failedRecords =
        "7 fsync(3</w/account.dat>) = -1 EIO (Input/output error)\n"
        "7 write(1<pipe:[9]>, \"transfer 1 2: balances 50 250\\n\", 30) = 30\n";
    const std::string unconfirmed =
        "7 write(2<pipe:[8]>, \"tallykeep: account.dat: the change is made but not confirmed "
        "on disk: Input/output error\\n\", 80) = 80\n";
    const std::string recordsOn = "64, 64) = 64\n";
    const std::string rest = transferring.substr(transferring.find(recordsOn) + recordsOn.size());
    EXPECT_EQ(transferEdited(rest, failedRecords + unconfirmed), "");
    EXPECT_EQ(transferEdited(rest, failedRecords),
              "\": balances \" after a failed sync, with no warning\n");
}

}  // namespace

namespace {

// A backup under strace, replacing an older one with --force or made where there was
// none; `environment` goes to the program alone.
std::string tracedBackup(const ProgramDir& dir, const std::string& strace, bool older,
                         const std::vector<std::string>& environment = {}) {
    dir.writeStore(std::string(64, 'r'));
    dir.writeFile("account.log", "journal\r\n");
    const std::filesystem::path backup = dir.path().parent_path() / "backup";
    if (older) {
        std::filesystem::create_directory(backup);
        std::ofstream(backup / "account.dat") << "old";
    }
    const std::string traceFile = (dir.path().parent_path() / "trace").string();
    Command command;
    command.argv = {
        strace,    "-f",  "-y",
        "-s",      "256", "-o",
        traceFile, "-e",  "trace=openat,write,pwrite64,fsync,fdatasync,rename,renameat,renameat2"};
    command.argv.push_back("-E");
    command.argv.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    for (const std::string& entry : environment) {
        command.argv.push_back("-E");
        command.argv.push_back(entry);
    }
    command.argv.insert(command.argv.end(), {mainProgram(), "backup", "../backup", "--force"});
    const RunResult run = runCommand(dir.path(), command);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::ifstream in(traceFile);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each copy and the scratch directory synced before the rename, and the directory that
// holds the backup after it, before the backup is said written; a sync skipped through
// the injector or edited out of the trace is caught.
TEST(SyncOrder, ABackupIsSyncedBeforeItIsSaidWritten) {
    const std::string strace = stracePath();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "over an older backup" : "where there was none");
        ProgramDir dir;
        const std::string trace = tracedBackup(dir, strace, older);
        EXPECT_EQ(joined(auditBackupOrder(trace)), "");
        // The sync after the rename, edited out. Under the sanitizers their runtime's own
        // writes to a pipe may come between it and the result.
        static const std::regex holdingSync(
            R"re(\n\d+\s+fsync\(\d+</[^>]*>\)\s+= 0(?=(\n\d+\s+write\((?!1<)\d+<pipe:[^\n]*)*\n\d+\s+write\(1))re");
        const std::string edited = std::regex_replace(trace, holdingSync, "");
        ASSERT_NE(edited, trace);
        EXPECT_NE(joined(auditBackupOrder(edited)).find("before the directory holding it"),
                  std::string::npos);
    }
    // The fourth sync, the holding directory's, skipped.
    ProgramDir dir;
    const std::string skipped = tracedBackup(
        dir, strace, false,
        {"LD_PRELOAD=" + faultInjectorPath(), "TALLYKEEP_FAULT_KIND=fsync", "TALLYKEEP_FAULT_AT=4",
         "TALLYKEEP_FAULT_MODE=skip", "TALLYKEEP_FAULT_WATCH_DIRS=.."});
    EXPECT_NE(joined(auditBackupOrder(skipped)).find("before the directory holding it"),
              std::string::npos);
}

}  // namespace
