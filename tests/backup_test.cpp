// --backup DIR: the register and its journal copied into another directory as of one
// instant, byte for byte; an older backup replaced only with --force; nothing written
// when the backup is refused or fails.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/interactive_run.h"
#include "tests/support/paused_copy.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string ANN = storedRecord(1, "Ann", 'S', 100, 'Z');
const std::string BOB = storedRecord(2, "Bob", 'C', 50);
// A journal as the program writes it, ended by the torn piece a crash leaves: a backup
// copies it as it is.
const std::string JOURNAL =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n"
    "2026-12-21T10:00:00Z,ann,tallykeep,open,1,Ann,S,100,100,,,\r\n"
    "2026-12-21T10:00:01Z,ann,tallykeep,open,2,Bob,C,50,50,,,\r\n"
    "2026-12-21T10:0";
// What an older backup held.
const std::string OLD_STORE = storedRecord(9, "Old", 'S', 1);
const std::string OLD_JOURNAL = "old journal\r\n";

// The backup's directory, beside the work directory; "../backup" from it.
fs::path backupDir(const ProgramDir& dir) { return dir.path().parent_path() / "backup"; }

std::map<std::string, std::string> filesIn(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = fs::is_symlink(entry.symlink_status())
                                                      ? "link to " +
                                                            fs::read_symlink(entry.path()).string()
                                                      : std::string(
                                                            std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void writeIn(const fs::path& directory, const std::string& name, const std::string& bytes) {
    std::ofstream(directory / name, std::ios::binary) << bytes;
}

RunResult runBackup(const ProgramDir& dir, std::vector<std::string> arguments,
                    std::vector<std::string> environment = {}) {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    return dir.run(mainProgram(), "", options);
}

// The line a backup says on success.
std::string written(const std::string& directory, int records, std::optional<std::size_t> log) {
    const std::string dat = "account.dat (" + std::to_string(records) +
                            (records == 1 ? " record)" : " records)");
    if (!log)
        return "backup: " + dat + " written to " + directory + "; the register has no journal\n";
    return "backup: " + dat + " and account.log (" + std::to_string(*log) + " bytes) written to " +
           directory + "\n";
}

TEST(Backup, CopiesTheRegisterAndItsJournalByteForByte) {
    // A torn last record, and gap bytes, are copied as they are.
    const std::string store = ANN + BOB + "torn";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--backup", "../backup"},
          {"--backup=../backup"},
          {"--backup", "../backup/"}}) {
        SCOPED_TRACE(arguments.back());
        ProgramDir dir;
        dir.writeStore(store);
        dir.writeFile("account.log", JOURNAL);
        fs::permissions(dir.path() / "account.dat",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_directory(backupDir(dir));
        const RunResult run = runBackup(dir, arguments);
        const std::string shown = arguments.size() == 2 ? arguments[1] : "../backup";
        EXPECT_EQ(run.out, written(shown, 2, JOURNAL.size()));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(filesIn(backupDir(dir)), (std::map<std::string, std::string>{
                                               {"account.dat", store}, {"account.log", JOURNAL}}));
        // A private register gives a private backup.
        EXPECT_EQ(fs::status(backupDir(dir) / "account.dat").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(dir.store(), store);
        EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"}));
    }
}

TEST(Backup, ARegisterWithoutAJournalGivesTheRegisterAlone) {
    ProgramDir dir;
    dir.writeStore(ANN);
    fs::create_directory(backupDir(dir));
    const RunResult run = runBackup(dir, {"--backup", "../backup"});
    EXPECT_EQ(run.out, written("../backup", 1, std::nullopt));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(filesIn(backupDir(dir)), (std::map<std::string, std::string>{{"account.dat", ANN}}));
}

// The register behind a symbolic link: the file it names is copied, and its journal
// beside it.
TEST(Backup, ARegisterBehindALinkIsTheFileItNames) {
    ProgramDir dir;
    const fs::path elsewhere = dir.path().parent_path() / "elsewhere";
    fs::create_directory(elsewhere);
    writeIn(elsewhere, "shared.dat", ANN + BOB);
    writeIn(elsewhere, "shared.log", JOURNAL);
    fs::create_symlink("../elsewhere/shared.dat", dir.path() / "account.dat");
    fs::create_directory(backupDir(dir));
    const RunResult run = runBackup(dir, {"--backup", "../backup"});
    EXPECT_EQ(run.out, written("../backup", 2, JOURNAL.size()));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(filesIn(backupDir(dir)), (std::map<std::string, std::string>{
                                           {"account.dat", ANN + BOB}, {"account.log", JOURNAL}}));
    // The register's own directories are refused: the link's and its target's.
    for (const std::string own : {".", "../elsewhere", "../work"}) {
        const RunResult refused = runBackup(dir, {"--backup", own, "--force"});
        EXPECT_EQ(refused.err, "tallykeep: " + own + ": is the register's own directory\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.exitStatus, 1);
    }
    EXPECT_EQ(filesIn(elsewhere), (std::map<std::string, std::string>{{"shared.dat", ANN + BOB},
                                                                      {"shared.log", JOURNAL}}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
    EXPECT_TRUE(fs::is_symlink(dir.path() / "account.dat"));
}

// An older backup's files, or anything else of those names, stay as they were without
// --force, and nothing at all is written.
TEST(Backup, AFileOfEitherNameIsNotReplacedWithoutForce) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;
        std::string complaint;
    };
    const Case cases[] = {
        {"both", {{"account.dat", OLD_STORE}, {"account.log", OLD_JOURNAL}}, "account.dat"},
        {"the register's copy", {{"account.dat", OLD_STORE}}, "account.dat"},
        {"the journal's copy", {{"account.log", OLD_JOURNAL}}, "account.log"},
        {"a link that leads nowhere", {{"account.dat", ""}}, "account.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.writeStore(ANN);
        dir.writeFile("account.log", JOURNAL);
        fs::create_directory(backupDir(dir));
        std::map<std::string, std::string> before = c.before;
        for (const auto& [name, bytes] : c.before) {
            if (bytes.empty()) {
                fs::create_symlink("nowhere", backupDir(dir) / name);
                before[name] = "link to nowhere";
            } else {
                writeIn(backupDir(dir), name, bytes);
            }
        }
        const RunResult run = runBackup(dir, {"--backup", "../backup"});
        EXPECT_EQ(run.err,
                  "tallykeep: ../backup/" + c.complaint + ": File exists; --force replaces it\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(backupDir(dir)), before);
        EXPECT_EQ(dir.store(), ANN);
    }
}

TEST(Backup, ForceReplacesAnOlderBackup) {
    ProgramDir dir;
    dir.writeStore(ANN + BOB);
    dir.writeFile("account.log", JOURNAL);
    fs::create_directory(backupDir(dir));
    writeIn(backupDir(dir), "account.dat", OLD_STORE);
    writeIn(backupDir(dir), "account.log", OLD_JOURNAL);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--force", "--backup", "../backup"},
          {"--backup=../backup", "--force"}}) {
        const RunResult run = runBackup(dir, arguments);
        EXPECT_EQ(run.out, written("../backup", 2, JOURNAL.size()));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(filesIn(backupDir(dir)),
                  (std::map<std::string, std::string>{{"account.dat", ANN + BOB},
                                                      {"account.log", JOURNAL}}));
    }
}

// A backup without a journal beside an older one's journal would be a register with
// another register's journal: refused, --force or not.
TEST(Backup, AnOlderJournalIsNeverLeftBesideACopyWithoutOne) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "with --force" : "without --force");
        ProgramDir dir;
        dir.writeStore(ANN);
        fs::create_directory(backupDir(dir));
        writeIn(backupDir(dir), "account.dat", OLD_STORE);
        writeIn(backupDir(dir), "account.log", OLD_JOURNAL);
        std::vector<std::string> arguments = {"--backup", "../backup"};
        if (force) arguments.emplace_back("--force");
        const RunResult run = runBackup(dir, arguments);
        EXPECT_EQ(run.err, force ? "tallykeep: ../backup/account.log: File exists; the register "
                                   "has no journal to replace it\n"
                                 : "tallykeep: ../backup/account.dat: File exists; --force "
                                   "replaces it\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(backupDir(dir)),
                  (std::map<std::string, std::string>{{"account.dat", OLD_STORE},
                                                      {"account.log", OLD_JOURNAL}}));
    }
}

// A journal behind a link may live in the backup's directory under either of the
// backup's names: a copy put there would replace the journal itself (with the register's
// bytes, for the name account.dat), so the directory is refused like the register's own,
// --force or not, and the journal stays the very file it was.
TEST(Backup, ADirectoryHoldingTheRegistersJournalIsRefused) {
    for (const std::string name : {"account.log", "account.dat"}) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(name + (force ? " with --force" : " without --force"));
            ProgramDir dir;
            dir.writeStore(ANN);
            fs::create_directory(backupDir(dir));
            writeIn(backupDir(dir), name, JOURNAL);
            fs::create_symlink("../backup/" + name, dir.path() / "account.log");
            struct stat before {};
            ASSERT_EQ(::stat((backupDir(dir) / name).c_str(), &before), 0);
            std::vector<std::string> arguments = {"--backup", "../backup"};
            if (force) arguments.emplace_back("--force");
            const RunResult run = runBackup(dir, arguments);
            EXPECT_EQ(run.err, "tallykeep: ../backup: is the register's own directory\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(filesIn(backupDir(dir)),
                      (std::map<std::string, std::string>{{name, JOURNAL}}));
            struct stat after {};
            ASSERT_EQ(::stat((dir.path() / "account.log").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the journal was replaced";
            EXPECT_EQ(dir.store(), ANN);
        }
    }
}

// A directory under either name cannot be replaced by a rename: --force refuses it
// before anything is written, so the older backup's other file is never replaced by a
// backup that then fails half done.
TEST(Backup, ADirectoryOfEitherNameIsRefusedBeforeAnythingIsReplaced) {
    for (const std::string name : {"account.dat", "account.log"}) {
        SCOPED_TRACE(name);
        ProgramDir dir;
        dir.writeStore(ANN);
        dir.writeFile("account.log", JOURNAL);
        fs::create_directory(backupDir(dir));
        writeIn(backupDir(dir), "account.dat", OLD_STORE);
        writeIn(backupDir(dir), "account.log", OLD_JOURNAL);
        fs::remove(backupDir(dir) / name);
        fs::create_directory(backupDir(dir) / name);
        writeIn(backupDir(dir) / name, "kept", "mine");
        const RunResult run = runBackup(dir, {"--backup", "../backup", "--force"});
        EXPECT_EQ(run.err, "tallykeep: ../backup/" + name + ": Is a directory\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        const std::string other = name == "account.dat" ? "account.log" : "account.dat";
        std::ifstream in(backupDir(dir) / other, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  other == "account.dat" ? OLD_STORE : OLD_JOURNAL);
        EXPECT_EQ(filesIn(backupDir(dir) / name),
                  (std::map<std::string, std::string>{{"kept", "mine"}}));
        // The other file and the directory: no scratch file stays.
        EXPECT_EQ(std::distance(fs::directory_iterator(backupDir(dir)), fs::directory_iterator()),
                  2);
    }
}

TEST(Backup, NoRegisterAndNoDirectoryAreRefusedWithStatusOne) {
    struct Case {
        const char* name;
        bool store;
        std::string directory;
        std::string complaint;
    };
    const Case cases[] = {
        {"no register", false, "../backup",
         "no register here yet: open an account, or name one with -f"},
        {"no directory", true, "../missing", "../missing: No such file or directory"},
        {"a file, not a directory", true, "../backup/file", "../backup/file: Not a directory"},
        {"the register's directory", true, ".", ".: is the register's own directory"},
        {"the same by another path", true, "../work/", "../work/: is the register's own directory"},
        {"a link to it", true, "../here", "../here: is the register's own directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        if (c.store) dir.writeStore(ANN);
        fs::create_directory(backupDir(dir));
        writeIn(backupDir(dir), "file", "mine");
        fs::create_directory_symlink("work", dir.path().parent_path() / "here");
        const RunResult run = runBackup(dir, {"--force", "--backup", c.directory});
        EXPECT_EQ(run.err, "tallykeep: " + c.complaint + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(backupDir(dir)), (std::map<std::string, std::string>{{"file", "mine"}}));
        EXPECT_EQ(dir.names(),
                  c.store ? std::vector<std::string>{"account.dat"} : std::vector<std::string>{});
    }
}

TEST(Backup, AWrongCommandLineIsStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string complaint;
    };
    const Case cases[] = {
        {{"--backup"}, "option '--backup' requires an argument"},
        {{"--force"}, "option '--force' needs --backup"},
        {{"--force", "--check"}, "option '--force' needs --backup"},
        {{"--backup", "../backup", "--check"}, "only one option may be given"},
        {{"--backup", "../backup", "../other"}, "extra operand '../other'"},
        {{"--backup", "../backup", "--dry-run"}, "option '--dry-run' needs --import-csv"},
        {{"--backup", ""}, "invalid backup directory ''"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(ANN);
        fs::create_directory(backupDir(dir));
        const RunResult run = runBackup(dir, c.arguments);
        EXPECT_EQ(run.err,
                  "tallykeep: " + c.complaint + "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 2) << c.complaint;
        EXPECT_TRUE(fs::is_empty(backupDir(dir))) << c.complaint;
    }
}

const std::string DEPOSIT_TO_ANN = "2\n1\n25\n\n8\n\n";
const std::string ANN_DEPOSITED = storedRecord(1, "Ann", 'S', 125, 'Z');

// A deposit held between its record's write and its journal line has the register
// locked: a backup started then waits for it and copies both halves of the change.
TEST(Backup, ABackupWaitsForAChangeBetweenItsRecordAndItsJournalLine) {
    ProgramDir dir;
    dir.writeStore(ANN);
    fs::create_directory(backupDir(dir));
    // The first write is the store's record, the second one the journal's.
    PausedCopy depositor(mainProgram(), dir.path(), "write", 2, "pause-before", "depositor");
    depositor.run().send(DEPOSIT_TO_ANN);
    ASSERT_TRUE(depositor.waitUntilPaused());
    ASSERT_EQ(dir.store(), ANN_DEPOSITED);
    ASSERT_EQ(dir.readFile("account.log").value_or(""), "") << "no line journaled yet";

    InteractiveRun backup(mainProgram(), dir.path(), {"--backup", "../backup"});
    ASSERT_TRUE(backup.waitUntilOpen(dir.path() / "account.dat"));
    EXPECT_FALSE(backup.waitFor("backup:", milliseconds(200)))
        << "the backup went on while the deposit held the register";
    depositor.go();
    const RunResult backedUp = backup.finish();
    EXPECT_EQ(depositor.run().finish().exitStatus, 0);
    const std::string journal = dir.readFile("account.log").value_or("");
    ASSERT_NE(journal.find(",deposit,1,Ann,S,125,25,"), std::string::npos) << journal;
    EXPECT_EQ(backedUp.out, written("../backup", 1, journal.size()));
    EXPECT_EQ(backedUp.exitStatus, 0) << backedUp.err;
    EXPECT_EQ(filesIn(backupDir(dir)),
              (std::map<std::string, std::string>{{"account.dat", ANN_DEPOSITED},
                                                  {"account.log", journal}}));
}

// A backup held after reading the register, before its journal, keeps the register
// shared: a deposit answered then waits for it, so the backup holds neither half.
TEST(Backup, AChangeWaitsForABackupBetweenTheRegisterAndTheJournal) {
    ProgramDir dir;
    dir.writeStore(ANN);
    dir.writeFile("account.log", JOURNAL);
    fs::create_directory(backupDir(dir));
    InteractiveRun depositor(altProgram(), dir.path());
    depositor.send("2\n1\n");
    ASSERT_TRUE(depositor.waitFor(screen::DEPOSIT));  // shown, its lock let go

    // The register is read to its end in two reads (its bytes, then nothing more); the
    // third read is the journal's first.
    PausedCopy backup(mainProgram(), dir.path(), "read", 3, "pause-before", "backup",
                      {"--backup", "../backup"});
    ASSERT_TRUE(backup.waitUntilPaused());
    depositor.send("25\n\n8\n\n");
    EXPECT_FALSE(depositor.waitFor(screen::UPDATED, milliseconds(300)))
        << "the deposit went on while the backup held the register";
    EXPECT_EQ(dir.store(), ANN);
    backup.go();
    const RunResult backedUp = backup.run().finish();
    EXPECT_EQ(backedUp.out, written("../backup", 1, JOURNAL.size()));
    EXPECT_EQ(backedUp.exitStatus, 0) << backedUp.err;
    EXPECT_TRUE(depositor.waitFor(screen::UPDATED));
    EXPECT_EQ(depositor.finish().exitStatus, 0);
    EXPECT_EQ(filesIn(backupDir(dir)),
              (std::map<std::string, std::string>{{"account.dat", ANN}, {"account.log", JOURNAL}}));
    EXPECT_EQ(dir.store(), ANN_DEPOSITED);
}

// The fault injector preloaded to fail the `at`th call of `kind` on the register's files
// and on those in the backup's directory.
std::vector<std::string> failing(const std::string& kind, long at, const std::string& error) {
    return {"LD_PRELOAD=" + faultInjectorPath(), "ASAN_OPTIONS=verify_asan_link_order=0",
            "TALLYKEEP_FAULT_KIND=" + kind,      "TALLYKEEP_FAULT_AT=" + std::to_string(at),
            "TALLYKEEP_FAULT_MODE=once",         "TALLYKEEP_FAULT_ERRNO=" + error,
            "TALLYKEEP_FAULT_WATCH_DIRS=backup"};
}

// A failed write or sync of either copy: the older backup is left whole, and no scratch
// file stays in the directory.
TEST(Backup, AFailedWriteOrSyncReplacesNothingAndLeavesNoFile) {
    struct Case {
        std::string kind;
        long at;
        std::string failed;
    };
    // The register's copy is written and synced first, then the journal's.
    const Case cases[] = {{"write", 1, "account.dat"},
                          {"write", 2, "account.log"},
                          {"fsync", 1, "account.dat"},
                          {"fsync", 2, "account.log"}};
    for (const Case& c : cases) {
        for (const std::string& error : {std::string("EIO"), std::string("ENOSPC")}) {
            SCOPED_TRACE(c.kind + " " + std::to_string(c.at) + " " + error);
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            dir.writeFile("account.log", JOURNAL);
            fs::create_directory(backupDir(dir));
            writeIn(backupDir(dir), "account.dat", OLD_STORE);
            writeIn(backupDir(dir), "account.log", OLD_JOURNAL);
            const RunResult run = runBackup(dir, {"--backup", "../backup", "--force"},
                                            failing(c.kind, c.at, error));
            const std::string reason = error == "EIO" ? "Input/output error"
                                                      : "No space left on device";
            EXPECT_EQ(run.err, "tallykeep: ../backup/" + c.failed + ": " + reason + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(filesIn(backupDir(dir)),
                      (std::map<std::string, std::string>{{"account.dat", OLD_STORE},
                                                          {"account.log", OLD_JOURNAL}}));
            EXPECT_EQ(dir.store(), ANN + BOB);
            EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
        }
    }
}

// Without --force a backup is whole or not there: when the journal's copy cannot take
// its name (another file took it meanwhile), the register's copy, already named, goes
// again. A failed rename of the register's copy replaces nothing.
TEST(Backup, ACopyThatCannotTakeItsNameLeavesNoHalfBackup) {
    struct Case {
        const char* name;
        bool force;
        long at;
        std::string error;
        std::string complaint;
    };
    const Case cases[] = {
        {"the journal's name taken", false, 2, "EEXIST", "account.log: File exists"},
        {"the register's rename failed", true, 1, "EIO", "account.dat: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.writeStore(ANN);
        dir.writeFile("account.log", JOURNAL);
        fs::create_directory(backupDir(dir));
        std::map<std::string, std::string> before;
        if (c.force) {
            writeIn(backupDir(dir), "account.dat", OLD_STORE);
            writeIn(backupDir(dir), "account.log", OLD_JOURNAL);
            before = {{"account.dat", OLD_STORE}, {"account.log", OLD_JOURNAL}};
        }
        std::vector<std::string> arguments = {"--backup", "../backup"};
        if (c.force) arguments.emplace_back("--force");
        const RunResult run = runBackup(dir, arguments, failing("rename", c.at, c.error));
        EXPECT_EQ(run.err, "tallykeep: ../backup/" + c.complaint + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(backupDir(dir)), before);
    }
}

}  // namespace

namespace {

// A file system that keeps no modes (vfat, exfat) refuses them: the copies keep the
// owner-only mode they were made with, and the backup is made.
TEST(Backup, AFileSystemWithoutModesStillTakesTheBackup) {
    ProgramDir dir;
    dir.writeStore(ANN);
    dir.writeFile("account.log", JOURNAL);
    fs::create_directory(backupDir(dir));
    std::vector<std::string> environment = failing("fchmod", 1, "EPERM");
    environment[4] = "TALLYKEEP_FAULT_MODE=always";
    const RunResult run = runBackup(dir, {"--backup", "../backup"}, environment);
    EXPECT_EQ(run.out, written("../backup", 1, JOURNAL.size()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(filesIn(backupDir(dir)),
              (std::map<std::string, std::string>{{"account.dat", ANN}, {"account.log", JOURNAL}}));
    EXPECT_EQ(fs::status(backupDir(dir) / "account.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
