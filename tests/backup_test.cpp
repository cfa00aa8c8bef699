// --backup DIR: the register and its journal copied, as of one instant and byte for
// byte, into a directory of their own that takes the name DIR in one rename; an older
// backup replaced only with --force; DIR holds no copy, the old pair or the new pair,
// never one copy of one beside the other's; nothing written when the backup is refused
// or fails.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// The names in the directory that holds the work directory, sorted: a scratch
// directory left there would show.
std::vector<std::string> namesBeside(const ProgramDir& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path().parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name != "stdin") names.push_back(name);  // the harness's input
    }
    std::sort(names.begin(), names.end());
    return names;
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
        // An empty directory of that name, or none: the backup takes its place.
        if (arguments.size() == 2) fs::create_directory(backupDir(dir));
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
        EXPECT_EQ(fs::status(backupDir(dir)).permissions(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        EXPECT_EQ(dir.store(), store);
        EXPECT_EQ(namesBeside(dir), (std::vector<std::string>{"backup", "work"}));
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
// --force, and nothing at all is written: the refusal says what is there.
TEST(Backup, AFileOfEitherNameIsNotReplacedWithoutForce) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;
        std::string complaint;
    };
    const Case cases[] = {
        {"both",
         {{"account.dat", OLD_STORE}, {"account.log", OLD_JOURNAL}},
         "(account.dat, account.log)"},
        {"the register's copy", {{"account.dat", OLD_STORE}}, "(account.dat)"},
        {"the journal's copy", {{"account.log", OLD_JOURNAL}}, "(account.log)"},
        {"a link that leads nowhere", {{"account.dat", ""}}, "(account.dat)"},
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
        EXPECT_EQ(run.err, "tallykeep: ../backup: a backup is there already " + c.complaint +
                               "; --force replaces it\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(filesIn(backupDir(dir)), before);
        EXPECT_EQ(dir.store(), ANN);
        EXPECT_EQ(namesBeside(dir), (std::vector<std::string>{"backup", "work"}));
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

// A backup without a journal never stands beside an older one's journal: with --force
// the older pair goes whole, without it nothing is written.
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
        EXPECT_EQ(run.out, force ? written("../backup", 1, std::nullopt) : "");
        EXPECT_EQ(run.err, force ? ""
                                 : "tallykeep: ../backup: a backup is there already "
                                   "(account.dat, account.log); --force replaces it\n");
        EXPECT_EQ(run.exitStatus, force ? 0 : 1);
        EXPECT_EQ(filesIn(backupDir(dir)),
                  force ? (std::map<std::string, std::string>{{"account.dat", ANN}})
                        : (std::map<std::string, std::string>{{"account.dat", OLD_STORE},
                                                              {"account.log", OLD_JOURNAL}}));
        EXPECT_EQ(namesBeside(dir), (std::vector<std::string>{"backup", "work"}));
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

// A directory that holds anything but a backup's files (a directory of a copy's name
// included) is never replaced, --force or not: nothing the program did not make goes.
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
        EXPECT_EQ(run.err,
                  "tallykeep: ../backup: holds files that are not a backup's "
                  "(account.dat, account.log); a backup needs a directory of its own\n");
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
        {"no directory to make it in", true, "../missing/backup",
         "../missing/backup: No such file or directory"},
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

// The fault injector preloaded to hit the `at`th call of `kind` on the register's files,
// the backup's copies and scratch directory, and the directory that holds the backup.
std::vector<std::string> failing(const std::string& kind, long at, const std::string& error,
                                 const std::string& mode = "once") {
    return {"LD_PRELOAD=" + faultInjectorPath(),   "ASAN_OPTIONS=verify_asan_link_order=0",
            "TALLYKEEP_FAULT_KIND=" + kind,        "TALLYKEEP_FAULT_AT=" + std::to_string(at),
            "TALLYKEEP_FAULT_MODE=" + mode,        "TALLYKEEP_FAULT_ERRNO=" + error,
            "TALLYKEEP_FAULT_WATCH_DIRS=backup:.."};
}

const std::map<std::string, std::string> OLD_PAIR = {{"account.dat", OLD_STORE},
                                                     {"account.log", OLD_JOURNAL}};

// A failed write or sync, before the new pair has the name: the older backup is left
// whole, and no scratch directory stays beside it. Once it has the name, a failed sync
// of the directory that holds it is said after the result, with status 1, and the older
// pair is left beside rather than removed while the new one may not be on the disk.
TEST(Backup, AFailedWriteSyncOrRenameReplacesNothingAndLeavesNoFile) {
    struct Case {
        std::string kind;
        long at;
        std::string complaint;  // before the reason
        bool named = false;
    };
    // Each copy is written and synced in turn, then the scratch directory is synced,
    // renamed in, and the directory that holds it synced.
    const Case cases[] = {
        {"write", 1, "copying account.dat: "},
        {"write", 2, "copying account.log: "},
        {"fsync", 1, "copying account.dat: "},
        {"fsync", 2, "copying account.log: "},
        {"fsync", 3, ""},
        {"rename", 1, ""},
        {"fsync", 4, "the backup is made but not confirmed on disk: ", true},
    };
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
            EXPECT_EQ(run.out, c.named ? written("../backup", 2, JOURNAL.size()) : "");
            EXPECT_EQ(run.err, "tallykeep: ../backup: " + c.complaint + reason +
                                   (c.named ? "" : "; no backup made") + "\n");
            EXPECT_EQ(run.exitStatus, 1);
            const std::map<std::string, std::string> fresh = {{"account.dat", ANN + BOB},
                                                              {"account.log", JOURNAL}};
            EXPECT_EQ(filesIn(backupDir(dir)), c.named ? fresh : OLD_PAIR);
            const std::vector<std::string> beside = namesBeside(dir);
            if (c.named) {
                ASSERT_EQ(beside.size(), 3u);
                EXPECT_TRUE(beside[1].starts_with("backup.") && beside[1].ends_with(".tmp"));
                EXPECT_EQ(filesIn(dir.path().parent_path() / beside[1]), OLD_PAIR);
            } else {
                EXPECT_EQ(beside, (std::vector<std::string>{"backup", "work"}));
            }
            EXPECT_EQ(dir.store(), ANN + BOB);
            EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
        }
    }
}

// A name taken meanwhile by another file is never replaced: the backup is not made.
TEST(Backup, ANameTakenMeanwhileIsNotReplaced) {
    ProgramDir dir;
    dir.writeStore(ANN);
    const RunResult run = runBackup(dir, {"--backup", "../backup"}, failing("rename", 1, "EEXIST"));
    EXPECT_EQ(run.err, "tallykeep: ../backup: File exists; no backup made\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(namesBeside(dir), std::vector<std::string>{"work"});
}

// A backup killed at any watched call, before or after it, leaves under its name
// nothing, the whole older pair or the whole new pair: never one copy of one beside the
// other's, whether it replaces an older backup, an empty directory or nothing.
TEST(Backup, AKilledBackupLeavesThePairOldOrNewOrNothing) {
    const std::map<std::string, std::string> fresh = {{"account.dat", ANN + BOB},
                                                      {"account.log", JOURNAL}};
    for (const char* before : {"an older backup", "an empty directory", "nothing"}) {
        const std::string was = before;
        const auto prepare = [&](const ProgramDir& dir) {
            dir.writeStore(ANN + BOB);
            dir.writeFile("account.log", JOURNAL);
            if (was == "nothing") return;
            fs::create_directory(backupDir(dir));
            if (was == "an empty directory") return;
            writeIn(backupDir(dir), "account.dat", OLD_STORE);
            writeIn(backupDir(dir), "account.log", OLD_JOURNAL);
        };
        const auto holds = [&](const ProgramDir& dir) {
            if (!fs::exists(backupDir(dir))) return was == "nothing" ? "nothing" : "no directory";
            const std::map<std::string, std::string> files = filesIn(backupDir(dir));
            if (files == fresh) return "the new pair";
            if (was == "an older backup" && files == OLD_PAIR) return "the old pair";
            if (was != "an older backup" && files.empty()) return "nothing";
            return "a part";
        };
        for (const std::string kind : {"write", "fsync", "rename", "unlink", "close"}) {
            for (long at = 1;; ++at) {
                bool reached = false;
                for (const char* mode : {"kill-before", "kill-after"}) {
                    SCOPED_TRACE(was + ": " + mode + " " + kind + " " + std::to_string(at));
                    ProgramDir dir;
                    prepare(dir);
                    const RunResult run = runBackup(dir, {"--backup", "../backup", "--force"},
                                                    failing(kind, at, "EIO", mode));
                    reached = reached || run.signal == SIGKILL;
                    EXPECT_NE(std::string(holds(dir)), "a part")
                        << testing::PrintToString(filesIn(backupDir(dir)));
                    EXPECT_NE(std::string(holds(dir)), "no directory");
                    if (run.exitStatus == 0) {
                        EXPECT_EQ(std::string(holds(dir)), "the new pair");
                    }
                    EXPECT_EQ(dir.store(), ANN + BOB);
                }
                if (!reached) break;
            }
        }
    }
}

// An interrupted backup names what it was asked for, and leaves nothing.
TEST(Backup, AnInterruptedBackupNamesItsDirectoryAndLeavesNothing) {
    const std::string strace = findProgram("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    ProgramDir dir;
    dir.writeStore(ANN + BOB);
    dir.writeFile("account.log", JOURNAL);
    const RunResult run = runCommand(dir.path(),
                                     underStrace(strace, "pwrite64:signal=SIGINT:when=1",
                                                 {mainProgram(), "backup", "../backup"}));
    EXPECT_EQ(run.err, "tallykeep: ../backup: interrupted; no backup made\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(namesBeside(dir), std::vector<std::string>{"work"});
}

// A backup's directory whose name holds a line feed and an escape sequence is shown
// quoted, on one line.
TEST(Backup, ANameWithControlCharactersIsShownQuoted) {
    ProgramDir dir;
    dir.writeStore(ANN);
    const RunResult made = runBackup(dir, {"backup", "../b\nk\x1b[2J"});
    EXPECT_EQ(made.out,
              "backup: account.dat (1 record) written to '../b'$'\\n''k'$'\\033''[2J'; "
              "the register has no journal\n");
    EXPECT_EQ(made.exitStatus, 0);
    const RunResult again = runBackup(dir, {"backup", "../b\nk\x1b[2J"});
    EXPECT_EQ(again.err,
              "tallykeep: '../b'$'\\n''k'$'\\033''[2J': a backup is there already "
              "(account.dat); --force replaces it\n");
    EXPECT_EQ(again.exitStatus, 1);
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
