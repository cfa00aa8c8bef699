// The jobs as commands: each does its change or report in one run, never reads standard
// input, says its result in one line on standard output and any refusal or error in one
// line on standard error, and keeps the menu's rules, its register bytes and its journal.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/journal_replay.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using Fields = JournalFields;

// Most tests below start from ANN + BOB, and everyJob, everyChange and madeOnDisk carry results
// worked out from these two balances. A deposit of 1 into account 7 must print 1001, and a
// transfer of 10 from 7 to 9 must print 990 and 60, so a changed number or balance here has to be
// followed through all those strings.
const std::string ANN = storedRecord(7, "Ann", 'S', 1000);
const std::string BOB = storedRecord(9, "Bob", 'C', 50);
// A second record numbered 7: no command ever reaches it but a close.
const std::string ANN_TOO = storedRecord(7, "Ann too", 'C', 5);
// This balance is 647 below 2147483647, the largest a balance can hold. A deposit of 647 therefore
// lands exactly on the top and is taken, while 648 is the smallest deposit that is refused, and
// the tests use both.
const std::string NEAR_TOP = storedRecord(3, "Rich", 'S', 2147483000);

// Input that would open an account and deposit into it, had anything read it.
const std::string MENU_ANSWERS = "1\n5\nZed\nS\n100\n\n2\n7\n1\n\n8\n\n";

// This is the value expected in the journal's first field after the time. It goes by the effective
// user, and where the user has no passwd entry, as may happen in a container, it falls back to the
// user id in decimal, so user 4242 would be expected as "4242".
std::string loginName() {
    const passwd* entry = ::getpwuid(::geteuid());
    // Both branches build a new string, so the name is copied out before a later lookup can
    // overwrite the static storage that getpwuid returns.
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

// Standard input is empty unless a test gives some, and the program comes last so that a test can
// put tallykeep-alt or even /bin/sh in its place. The arguments go through exactly as given, empty
// words included.
RunResult runArgs(const ProgramDir& dir, const std::vector<std::string>& arguments,
                  const std::string& input = "", const std::string& program = mainProgram()) {
    RunOptions options;
    options.arguments = arguments;
    return dir.run(program, input, options);
}

// The journal's lines without their times.
std::vector<Fields> untimedLines(const std::optional<std::string>& journal) {
    std::vector<Fields> lines;
    // A journal that does not exist gives no lines, so an expected list left empty is met by a run
    // that wrote no journal at all.
    if (!journal) return lines;
    for (Fields line : journalLines(*journal)) {
        // A time such as 2026-03-01T09:00:00Z is 20 characters long. Its length is all that can be
        // checked here, because its value depends on the clock, and the field is then dropped so
        // that lines from different runs compare equal.
        EXPECT_EQ(line.at(0).size(), 20u);
        line.erase(line.begin());
        // A line of the new header with no memo nor date compares as the old header's:
        // these changes carry neither, and the memo's tests read the fields whole.
        if (line.size() == 14 && line[12].empty() && line[13].empty()) {
            // With the time gone, fields 12 and 13 are the memo and the date, and field 11 is the
            // other account of a transfer. A deposit leaves field 11 empty and is cut to the 11
            // fields that line() builds; a transfer to account 200 keeps "200" there and is cut to
            // 12.
            line.resize(line[11].empty() ? 11 : 12);
        }
        lines.push_back(line);
    }
    return lines;
}

// A journal line's fields after its time, by the program `program`.
Fields line(const std::string& operation, const std::string& number, const std::string& name,
            const std::string& type, const std::string& balance, const std::string& amount = "",
            const std::string& oldName = "", const std::string& oldType = "",
            const std::string& oldBalance = "", const std::string& program = "tallykeep") {
    // The order of these eleven fields is the order of the journal's columns after the time. In
    // the tests here the three old values are filled for an edit alone, and a transfer needs a
    // twelfth field, which its test adds itself.
    return {loginName(), program, operation, number,  name,      type,
            balance,     amount,  oldName,   oldType, oldBalance};
}

// `record` with a new name, its field zero-filled after it, and a new type: what an edit
// makes of it, the gap bytes kept.
std::string renamed(std::string record, const std::string& name, char type) {
    // The name field is the 50 bytes from offset 4, and the type is the byte at offset 60. The
    // field is cleared first because a shorter name would otherwise leave the end of the old one
    // behind: "Bob" renamed to "" would still read "Bob". Both replacements keep the length of the
    // record as it was, provided the name is at most 50 bytes; a longer one would run into the
    // bytes after the field.
    record.replace(4, 50, std::string(50, '\0'));
    record.replace(4, name.size(), name);
    record[60] = type;
    return record;
}

// One command that must succeed, with the state before it and everything it must leave behind. The
// store is the whole expected file, so a case also checks that the records around the changed one
// stayed as they were and in their order.
struct Done {
    const char* what;
    std::string start;  // empty: no register
    std::vector<std::string> arguments;
    std::string out;
    std::string store;
    std::vector<Fields> journal;
};

// Each case runs in a directory of its own, so no case depends on the one before it, and the cases
// can be reordered or removed freely. A success must leave standard error empty as well as print
// its one line.
TEST(Commands, EachChangeIsMadeJournaledAndToldInOneLine) {
    // The fifth argument fills the bytes of the record that belong to no field. A change that
    // rebuilt the record from its fields, instead of altering the stored one, would lose the 0xAA
    // bytes and fail the withdrawal and edit cases that start from it.
    const std::string gappy = storedRecord(7, "Ann", 'S', 1000, 0xAA);
    // 49 bytes is the longest name a command takes; the refusal test below uses 50, the first
    // length that is turned away.
    const std::string longest(49, 'n');
    const Done cases[] = {
        {"an open makes the register",
         "",
         {"open", "7", "Ann", "s", "1000"},
         "open 7: balance 1000\n",
         ANN,
         {line("open", "7", "Ann", "S", "1000")}},
        {"an open appends, a number taken already too when --duplicate allows it",
         ANN + BOB,
         {"open", "--duplicate", "7", "Ann too", "C", "5"},
         "open 7: balance 5\n",
         ANN + BOB + ANN_TOO,
         {line("open", "7", "Ann too", "C", "5")}},
        {"an open of the longest name, a negative number, no money and a type the menu takes",
         ANN,
         {"open", "-4", longest, "x", "0"},
         "open -4: balance 0\n",
         ANN + storedRecord(-4, longest, 'X', 0),
         {line("open", "-4", longest, "X", "0")}},
        {"an open over a torn tail",
         ANN + "torn",
         {"open", "9", "Bob", "C", "50"},
         "open 9: balance 50\n",
         ANN + BOB,
         {line("open", "9", "Bob", "C", "50")}},
        {"a deposit into the first record with the number",
         BOB + ANN + ANN_TOO,
         {"deposit", "7", "100"},
         "deposit 7: balance 1100\n",
         BOB + storedRecord(7, "Ann", 'S', 1100) + ANN_TOO,
         {line("deposit", "7", "Ann", "S", "1100", "100")}},
        {"a deposit to the top of the range",
         NEAR_TOP,
         {"deposit", "3", "647"},
         "deposit 3: balance 2147483647\n",
         storedRecord(3, "Rich", 'S', 2147483647),
         {line("deposit", "3", "Rich", "S", "2147483647", "647")}},
        {"a withdrawal keeps the gap bytes",
         gappy,
         {"withdraw", "7", "100"},
         "withdraw 7: balance 900\n",
         storedRecord(7, "Ann", 'S', 900, 0xAA),
         {line("withdraw", "7", "Ann", "S", "900", "100")}},
        {"a withdrawal of the whole balance",
         BOB,
         {"withdraw", "9", "50"},
         "withdraw 9: balance 0\n",
         storedRecord(9, "Bob", 'C', 0),
         {line("withdraw", "9", "Bob", "C", "0", "50")}},
        {"an edit keeps the balance and the gap bytes",
         gappy + ANN_TOO,
         {"edit", "7", "Ann Lee", "c"},
         "edit 7: balance 1000\n",
         renamed(gappy, "Ann Lee", 'C') + ANN_TOO,
         {line("edit", "7", "Ann Lee", "C", "1000", "", "Ann", "S", "1000")}},
        {"an edit to an empty name",
         BOB,
         {"edit", "9", "", "s"},
         "edit 9: balance 50\n",
         renamed(BOB, "", 'S'),
         {line("edit", "9", "", "S", "50", "", "Bob", "C", "50")}},
        {"a close removes every record with the number, and says so",
         ANN + BOB + ANN_TOO + "torn",
         {"close", "7"},
         "close 7: 2 records removed, balances 1000 and 5\n",
         BOB,
         {line("close", "7", "Ann", "S", "1000"), line("close", "7", "Ann too", "C", "5")}},
        {"a close of the last record leaves an empty register",
         BOB,
         {"close", "9"},
         "close 9: balance 50\n",
         "",
         {line("close", "9", "Bob", "C", "50")}},
    };
    for (const Done& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        // No file is written for an empty start, which is different from writing an empty one: the
        // first case needs the register to be missing, so that the open has to make it.
        if (!c.start.empty()) dir.writeStore(c.start);
        const RunResult run = runArgs(dir, c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.store(), c.store);
        // The lines are compared in order as well as in content. A close that removes two records
        // must journal two lines, in the order the records had in the file.
        EXPECT_EQ(untimedLines(dir.readFile("account.log")), c.journal);
        // A close builds the new register in a scratch file and renames it into place, so a
        // successful run must not leave such a file beside the register.
        EXPECT_FALSE(dir.holdsScratchFile());
    }
}

// One command that is well formed but that the register or the rules for names and types turn
// down. Only the complaint is given, since the rest of the outcome is the same for all the cases:
// status 1, nothing on standard output and no change.
struct Refused {
    const char* what;
    std::string start;  // empty: no register
    std::vector<std::string> arguments;
    std::string err;
};

// These command lines pass the check of their form, which is why the status is 1 and not the 2 of
// a wrong command line. Amounts one step past a limit are used where there is one: 51 from a
// balance of 50, and 648 where 647 would still fit.
TEST(Commands, ARefusalSaysWhyAndChangesNothing) {
    // This is one byte over the limit of 49, although the name field in the record is 50 bytes
    // wide. The message gives the length found, so the 50 in the expected text comes from here.
    const std::string tooLong(50, 'n');
    const Refused cases[] = {
        {"a deposit into no such account",
         ANN,
         {"deposit", "8", "1"},
         "tallykeep: account 8: no such account\n"},
        {"a withdrawal from no such account",
         ANN,
         {"withdraw", "8", "1"},
         "tallykeep: account 8: no such account\n"},
        {"an edit of no such account",
         ANN,
         {"edit", "8", "X", "S"},
         "tallykeep: account 8: no such account\n"},
        {"a close of no such account",
         ANN,
         {"close", "8"},
         "tallykeep: account 8: no such account\n"},
        {"a dry close of no such account",
         ANN,
         {"close", "--dry-run", "8"},
         "tallykeep: account 8: no such account\n"},
        {"an open of a number held, though not by the first record",
         BOB + ANN,
         {"open", "7", "Ann too", "C", "5"},
         "tallykeep: account 7: already held (use --duplicate to open another record with "
         "that number)\n"},
        {"a show of no such account",
         ANN,
         {"show", "8"},
         "tallykeep: account 8: no such account\n"},
        {"a change in an empty register",
         "",
         {"deposit", "7", "1"},
         "tallykeep: account 7: no such account\n"},
        {"an overdraft",
         BOB,
         {"withdraw", "9", "51"},
         "tallykeep: account 9: insufficient balance (balance 50, withdrawal 51)\n"},
        {"an overdraft of the first record, though the second could pay",
         ANN_TOO + ANN,
         {"withdraw", "7", "100"},
         "tallykeep: account 7: insufficient balance (balance 5, withdrawal 100)\n"},
        {"a deposit past the top",
         NEAR_TOP,
         {"deposit", "3", "648"},
         "tallykeep: account 3: balance out of range (balance 2147483000, deposit 648)\n"},
        {"an open of too long a name",
         ANN,
         {"open", "1", tooLong, "S", "1"},
         "tallykeep: name: longer than 49 bytes (50)\n"},
        {"an open of a name with a tab",
         ANN,
         {"open", "1", "A\tB", "S", "1"},
         "tallykeep: name: holds a control character (0x09)\n"},
        {"an open of a name with an escape",
         ANN,
         {"open", "1", "\x1b[2J", "S", "1"},
         "tallykeep: name: holds a control character (0x1B)\n"},
        {"an open of a name with a delete",
         ANN,
         {"open", "1", "Ann\x7f", "S", "1"},
         "tallykeep: name: holds a control character (0x7F)\n"},
        {"a control byte is the reason when the name is too long too",
         ANN,
         {"open", "1", tooLong + "\r", "S", "1"},
         "tallykeep: name: holds a control character (0x0D)\n"},
        {"an open of an empty type",
         ANN,
         {"open", "1", "A", "", "1"},
         "tallykeep: type: empty; a type is one byte\n"},
        {"an open of a type of two bytes",
         ANN,
         {"open", "1", "A", "SC", "1"},
         "tallykeep: type: 2 bytes; a type is one byte\n"},
        {"an open of a type that is a control byte",
         ANN,
         {"open", "1", "A", "\x01", "1"},
         "tallykeep: type: a control character (0x01)\n"},
        {"an open of a bad name into no register makes none",
         "",
         {"open", "1", "\x1b", "S", "1"},
         "tallykeep: name: holds a control character (0x1B)\n"},
        {"an edit to too long a name",
         ANN,
         {"edit", "7", tooLong, "S"},
         "tallykeep: name: longer than 49 bytes (50)\n"},
        {"an edit to a name with a line feed",
         ANN,
         {"edit", "7", "A\nB", "S"},
         "tallykeep: name: holds a control character (0x0A)\n"},
        {"an edit to a type of two bytes",
         ANN,
         {"edit", "7", "A", "cs"},
         "tallykeep: type: 2 bytes; a type is one byte\n"},
        {"an edit to an empty type",
         ANN,
         {"edit", "7", "A", ""},
         "tallykeep: type: empty; a type is one byte\n"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        // An empty start is an empty register here; a missing one is a case of its own.
        if (!c.start.empty() || c.arguments[0] != "open") dir.writeStore(c.start);
        const RunResult run = runArgs(dir, c.arguments);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, 1);
        // This condition must mirror the one that decided whether to write a register. A refused
        // open that started without a file must not leave one behind, not even an empty one; in
        // the other cases the file has to hold the same bytes as before.
        if (c.start.empty() && c.arguments[0] == "open") {
            EXPECT_FALSE(dir.exists("account.dat"));
        } else {
            EXPECT_EQ(dir.store(), c.start);
        }
        EXPECT_FALSE(dir.exists("account.log"));
    }
}

// A dry close says what a close would remove, and changes no file.
TEST(Commands, ADryCloseSaysWhatWouldGoAndChangesNothing) {
    // The text is what the real close prints with "would" in front, so the two wordings have to
    // change together. The second case has two records numbered 7 and balances 1000 and 5, both of
    // which must be named.
    const struct {
        std::string start;
        std::string number;
        std::string out;
    } cases[] = {
        {ANN + BOB, "9", "would close 9: balance 50\n"},
        {ANN + BOB + ANN_TOO + "torn", "7",
         "would close 7: 2 records removed, balances 1000 and 5\n"},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        dir.writeStore(c.start);
        const RunResult run = runArgs(dir, {"close", "--dry-run", c.number});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        // The torn tail counts as well: a real close drops the four bytes "torn", so finding them
        // still there shows that the dry run did not rewrite the file.
        EXPECT_EQ(dir.store(), c.start);
        EXPECT_FALSE(dir.exists("account.log"));
        EXPECT_FALSE(dir.holdsScratchFile());
    }
}

// Every command, with what it says when the register is fine.
struct Job {
    std::vector<std::string> arguments;
    std::string out;  // on ANN + BOB
};

// The list is built once and shared, so callers get a reference and must not expect a copy. Each
// result is worked out from a fresh ANN + BOB and not from the job before it, which is why the
// deposit gives 1001 and the withdrawal 999. Account 5 is not among those records, so the open
// needs no --duplicate.
const std::vector<Job>& everyJob() {
    static const std::vector<Job> jobs = {
        {{"open", "5", "Eve", "S", "10"}, "open 5: balance 10\n"},
        {{"deposit", "7", "1"}, "deposit 7: balance 1001\n"},
        {{"withdraw", "7", "1"}, "withdraw 7: balance 999\n"},
        {{"edit", "7", "Ann", "C"}, "edit 7: balance 1000\n"},
        {{"close", "9"}, "close 9: balance 50\n"},
        {{"show", "9"}, "9\tBob\tC\t50\n"},
        {{"list"}, "7\tAnn\tS\t1000\n9\tBob\tC\t50\n"},
    };
    return jobs;
}

// Whatever is not named here counts as a change, so a new report added to everyJob has to be added
// here too, or the tests of journals and failed writes would expect it to alter the register. The
// test looks at the first word, so a job must begin with its command and not with an option.
bool changes(const Job& job) { return job.arguments[0] != "show" && job.arguments[0] != "list"; }

// Each job meets three unusable registers in turn: none at all, a directory in its place, and a
// file the user may not read. The blocks each make their own directory, and the list of names at
// the end of a block shows that no journal, scratch file or new register was left there.
TEST(Commands, ARegisterThatCannotBeUsedIsSaidSoAndLeftAlone) {
    for (const Job& job : everyJob()) {
        SCOPED_TRACE(job.arguments[0]);
        const bool open = job.arguments[0] == "open";
        {
            // None: only an open makes one.
            ProgramDir dir;
            const RunResult run = runArgs(dir, job.arguments);
            if (open) {
                EXPECT_EQ(run.out, job.out);
                EXPECT_EQ(run.exitStatus, 0);
                EXPECT_EQ(dir.store(), storedRecord(5, "Eve", 'S', 10));
            } else {
                // A missing register is refused even by list, which prints nothing and succeeds on
                // a register that exists but is empty.
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(
                    run.err,
                    "tallykeep: no register here yet: open an account, or name one with -f\n");
                EXPECT_EQ(run.exitStatus, 1);
                EXPECT_EQ(dir.names(), std::vector<std::string>{});
            }
        }
        {
            ProgramDir dir;
            fs::create_directory(dir.path() / "account.dat");
            const RunResult run = runArgs(dir, job.arguments);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "tallykeep: account.dat: Is a directory\n");
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_TRUE(fs::is_empty(dir.path() / "account.dat"));
            EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
        }
        {
            // Root reads any file: the command runs as a user the register does not let in.
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            ::chmod((dir.path() / "account.dat").c_str(), 0600);
            RunOptions options;
            options.arguments = job.arguments;
            // As root, the file keeps mode 0600 and the command runs as user 4242, who has no
            // right to it. Any other user running the tests owns the file, so its mode is set to 0
            // instead, which refuses the owner too.
            if (::geteuid() == 0) {
                // The directory has to be open to the other user, so that the refusal comes from
                // the register itself and not from the path that leads to it.
                dir.shareWithEveryone();
                options.uid = 4242;
                options.gid = 4242;
            } else {
                ::chmod((dir.path() / "account.dat").c_str(), 0);
            }
            const RunResult run = dir.run(mainProgram(), "", options);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "tallykeep: account.dat: Permission denied\n");
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(dir.store(), ANN + BOB);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
        }
    }
}

// A change that is made is status 0 whatever its journal is: a script that retried on
// another status would make it twice.
TEST(Commands, AChangeWhoseJournalCannotBeWrittenStandsWithAWarning) {
    // Something put in the journal's place before the command runs, with the reason the warning
    // must then give. The make function receives the full path of account.log.
    struct Journal {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    // Where the system gives the reason, the expected text is taken from strerror, so it follows
    // the platform's wording. The FIFO has the program's own words. It also matters because a
    // plain open of a FIFO for writing waits for a reader, and the test provides none.
    const Journal journals[] = {
        {"a directory", [](const fs::path& log) { fs::create_directory(log); },
         std::strerror(EISDIR)},
        {"a link that leads nowhere",
         [](const fs::path& log) { fs::create_symlink("nowhere", log); }, std::strerror(ENOENT)},
        {"a FIFO", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const Journal& journal : journals) {
        for (const Job& job : everyJob()) {
            // The two reports are left out because they write no journal, so a bad one gives them
            // nothing to warn about.
            if (!changes(job)) continue;
            SCOPED_TRACE(job.arguments[0] + " with " + journal.what + " as its journal");
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            journal.make(dir.path() / "account.log");
            const RunResult run = runArgs(dir, job.arguments);
            EXPECT_EQ(run.out, job.out);
            EXPECT_EQ(run.err,
                      "tallykeep: account.log: the change is made but not in the "
                      "journal: " +
                          journal.reason + "\n");
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_NE(dir.store(), ANN + BOB);
            // For the link this also checks that its target was not made: opening a dangling link
            // for creation can make the file it points to, and a file called nowhere would then
            // appear in this list.
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"}));
        }
    }
}

// Every command that makes a change, each with what it says on ANN + BOB, after
// `prepare` made what it needs beside the work directory.
struct MadeChange {
    std::vector<std::string> arguments;
    std::string out;
    // Doing nothing by default lets the jobs taken from everyJob be listed with their arguments
    // and output alone, and lets the tests call this without checking it first; calling an empty
    // std::function would throw.
    std::function<void(const ProgramDir&)> prepare = [](const ProgramDir&) {};
};

// This adds the three changes that everyJob does not hold: a transfer, an import and a backup. The
// results again assume ANN + BOB, and prepare must have run in the same directory before the
// command does.
std::vector<MadeChange> everyChange() {
    std::vector<MadeChange> made;
    for (const Job& job : everyJob()) {
        if (changes(job)) made.push_back({job.arguments, job.out});
    }
    // Moving 10 takes account 7 from 1000 to 990 and account 9 from 50 to 60, and the line gives
    // the balances in the order of the two numbers.
    made.push_back({{"transfer", "7", "9", "10"}, "transfer 7 9: balances 990 60\n"});
    // The import file goes in the parent of the work directory, where the command finds it as
    // ../in.csv. Its one row is account 5, which ANN + BOB does not hold, so the import has
    // exactly one record to add.
    made.push_back({{"import", "../in.csv"}, "imported 1 record\n", [](const ProgramDir& dir) {
                        std::ofstream(dir.path().parent_path() / "in.csv")
                            << "number,name,type,balance\r\n5,Eve,S,10\r\n";
                    }});
    // Nothing is prepared here, so ../bk does not exist until the command makes it. The line
    // mentions the missing journal because the test's directory starts with a register alone.
    made.push_back({{"backup", "../bk"},
                    "backup: account.dat (2 records) written to ../bk; the "
                    "register has no journal\n"});
    return made;
}

// Whether the change `change` made is on disk: the register changed, or the backup there.
bool madeOnDisk(const ProgramDir& dir, const MadeChange& change) {
    // A backup leaves the register as it was, so it is judged by its copy, which must match byte
    // for byte. If the copy is missing, the stream yields nothing, the string is empty and the
    // answer is false. For the other changes any difference in the register is enough.
    if (change.arguments[0] == "backup") {
        std::ifstream in(dir.path().parent_path() / "bk" / "account.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == ANN + BOB;
    }
    return dir.store() != ANN + BOB;
}

// An output that cannot take the result line leaves a warning: the change stands, and
// the status says so.
TEST(Commands, AChangeWhoseResultCannotBeWrittenIsStatusZero) {
    // Writes to /dev/full fail with ENOSPC, and writes to a closed descriptor fail with EBADF. The
    // two cover an output that is there but takes nothing and an output that is not there at all.
    const struct {
        const char* what;
        const char* redirection;
        std::string reason;
    } outputs[] = {
        {"a full device", ">/dev/full", std::strerror(ENOSPC)},
        {"a closed output", ">&-", std::strerror(EBADF)},
    };
    for (const auto& output : outputs) {
        for (const MadeChange& change : everyChange()) {
            SCOPED_TRACE(change.arguments[0] + " writing to " + output.what);
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            change.prepare(dir);
            Command command;
            // The word "sh" becomes $0, so "$@" starts with the program and passes each argument
            // on as one word, empty ones included. With exec the program replaces the shell, so
            // the status collected is the program's own.
            command.argv = {"/bin/sh", "-c", std::string("exec \"$@\" ") + output.redirection, "sh",
                            mainProgram()};
            command.argv.insert(command.argv.end(), change.arguments.begin(),
                                change.arguments.end());
            const RunResult run = runCommand(dir.path(), command);
            EXPECT_EQ(run.out, "");
            // An import and a backup have words of their own in the brackets; the other commands,
            // a transfer included, say that the change is made.
            EXPECT_EQ(run.err, "tallykeep: write error: " + output.reason + " (the " +
                                   (change.arguments[0] == "import"   ? "import is done"
                                    : change.arguments[0] == "backup" ? "backup is made"
                                                                      : "change is made") +
                                   ")\n");
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_TRUE(madeOnDisk(dir, change));
        }
    }
}

// A signal that comes once the change is made, even as the program ends, is taken as
// handled: the signals stay held from the commit until the program exits. strace
// delivers the signal as the program's last change of its signal mask returns, the one
// that would let it in.
TEST(Commands, ASignalAfterTheResultNeverEndsAMadeChange) {
    const std::string strace = findProgram("strace");
    if (strace.empty()) GTEST_SKIP() << "strace is not installed";
    // Each change is run once under a trace to count its signal mask calls and then once for each
    // signal, with the signal sent at the last of those calls. This relies on runs of the same
    // command making the same number of calls.
    for (const MadeChange& change : everyChange()) {
        std::vector<std::string> argv = {mainProgram()};
        argv.insert(argv.end(), change.arguments.begin(), change.arguments.end());
        // The calls of a run alike, counted in a trace of one.
        int maskChanges = 0;
        {
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            change.prepare(dir);
            const std::string trace = (dir.path().parent_path() / "trace").string();
            Command command;
            // The trace goes to a file outside the work directory, which keeps it apart from the
            // program's output and from the register's files. Leak detection is turned off because
            // LeakSanitizer does not work in a process that is being traced.
            command.argv = {strace,
                            "-f",
                            "-qq",
                            "-o",
                            trace,
                            "-e",
                            "trace=rt_sigprocmask",
                            "-E",
                            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
            command.argv.insert(command.argv.end(), argv.begin(), argv.end());
            ASSERT_EQ(runCommand(dir.path(), command).out, change.out);
            std::ifstream in(trace);
            for (std::string line; std::getline(in, line);) {
                maskChanges += line.find("rt_sigprocmask(") != std::string::npos ? 1 : 0;
            }
            // Without this check a count of zero would leave no call to aim at, and the runs below
            // would not test the signal at all.
            ASSERT_GT(maskChanges, 0);
        }
        for (const char* signal : {"SIGINT", "SIGTERM", "SIGHUP"}) {
            SCOPED_TRACE(change.arguments[0] + " and " + signal);
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            change.prepare(dir);
            // The count selects the call: if the trace showed four mask changes, the expression
            // ends in when=4 and the signal arrives at the fourth, the last before the program
            // ends.
            const RunResult run = runCommand(
                dir.path(), underStrace(strace,
                                        "rt_sigprocmask:signal=" + std::string(signal) +
                                            ":when=" + std::to_string(maskChanges),
                                        argv));
            // A value of 0 means that the signal did not end the program. The status and the whole
            // result line are then checked as in an undisturbed run.
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.out, change.out);
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(madeOnDisk(dir, change));
        }
    }
}

// The commands change the register as the menu's jobs do, byte for byte, and journal the
// same lines.
TEST(Commands, EachChangeLeavesWhatTheMenusJobLeaves) {
    // The menu answers and the arguments on each row ask for the same change. The menu's edit
    // takes a balance as well, given here as the 1000 already stored, because the edit command
    // takes none and keeps what is there.
    const struct {
        const char* menu;
        std::vector<std::string> arguments;
    } cases[] = {
        {"1\n5\nEve Moe\ns\n10\n\n", {"open", "5", "Eve Moe", "s", "10"}},
        {"2\n7\n250\n\n", {"deposit", "7", "250"}},
        {"3\n7\n250\n\n", {"withdraw", "7", "250"}},
        {"7\n7\nAnn Lee\nc\n1000\n\n", {"edit", "7", "Ann Lee", "c"}},
        {"6\n7\n\n", {"close", "7"}},
    };
    // The start holds what a careless change would alter: gap bytes of 0x5A, a second record
    // numbered 7 and a torn tail of two bytes. The menu and the command must treat all three
    // alike.
    const std::string start = storedRecord(7, "Ann", 'S', 1000, 0x5A) + BOB + ANN_TOO + "to";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ProgramDir menu;
        menu.writeStore(start);
        // The added 8 ends the program once the job is done, so the menu run finishes by choice
        // and with status 0.
        const RunResult byMenu = menu.run(mainProgram(), std::string(c.menu) + "8\n\n");
        EXPECT_EQ(byMenu.exitStatus, 0);
        ProgramDir command;
        command.writeStore(start);
        const RunResult byCommand = runArgs(command, c.arguments);
        EXPECT_EQ(byCommand.exitStatus, 0);
        // Without this line, two runs that both did nothing would agree and the test would pass.
        EXPECT_NE(menu.store(), start);
        EXPECT_EQ(command.store(), menu.store());
        EXPECT_EQ(untimedLines(command.readFile("account.log")),
                  untimedLines(menu.readFile("account.log")));
    }
}

TEST(Commands, ShowAndListWriteOneLinePerRecordWithControlCharactersShownAsQuestionMarks) {
    // The tab, the escape byte and the zero type each come out as one question mark. The bytes C2
    // 85 are a single control character in UTF-8, U+0085, so the pair gives one question mark and
    // not two, while C3 A9 is a letter and passes through unchanged.
    const std::string odd = storedRecord(4, "Tab\there\x1b[2J", '\0', -3) +
                            storedRecord(6, "C1 \xc2\x85 \xc3\xa9", 'c', 0);
    const struct {
        const char* what;
        std::string start;
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {"the list, in file order, without its torn tail",
         BOB + ANN + ANN_TOO + "torn",
         {"list"},
         "9\tBob\tC\t50\n7\tAnn\tS\t1000\n7\tAnn too\tC\t5\n"},
        {"an empty list", "", {"list"}, ""},
        {"a list of names no terminal may see raw",
         odd,
         {"list"},
         "4\tTab?here?[2J\t?\t-3\n6\tC1 ? \xc3\xa9\tc\t0\n"},
        {"a name that fills its field",
         storedRecord(1, std::string(50, 'z'), 'S', 1),
         {"list"},
         "1\t" + std::string(50, 'z') + "\tS\t1\n"},
        {"the first record with the number",
         BOB + ANN_TOO + ANN,
         {"show", "7"},
         "7\tAnn too\tC\t5\n"},
        {"a record that holds a control character", odd, {"show", "4"}, "4\tTab?here?[2J\t?\t-3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(c.start);
        // The same bytes are expected on a terminal and in a pipe, so a script reads exactly what
        // a person sees.
        for (const bool terminal : {false, true}) {
            RunOptions options;
            options.arguments = c.arguments;
            options.outputToTerminal = terminal;
            const RunResult run = dir.run(mainProgram(), "", options);
            EXPECT_EQ(run.out, c.out) << (terminal ? "on a terminal" : "into a pipe");
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.exitStatus, 0);
        }
        // A report must leave even a torn tail where it is, and must not make a journal; the list
        // of names checks the second.
        EXPECT_EQ(dir.store(), c.start);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
    }
}

// A list longer than a block of output comes whole.
TEST(Commands, AListOfManyRecordsComesWhole) {
    // The 5000 records make a register of 320,000 bytes and more than 100,000 bytes of output.
    // Each balance is three times the account number, so a line put together from the fields of
    // two records would not match.
    std::string store;
    std::string expected;
    for (std::int32_t n = 1; n <= 5000; ++n) {
        store += storedRecord(n, "Holder " + std::to_string(n), 'S', n * 3);
        expected += std::to_string(n) + "\tHolder " + std::to_string(n) + "\tS\t" +
                    std::to_string(n * 3) + "\n";
    }
    ProgramDir dir;
    dir.writeStore(store);
    const RunResult run = runArgs(dir, {"list"});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

// A command never reads standard input: with input closed, empty, or holding the menu's
// answers, it does the same and leaves them all unread.
TEST(Commands, StandardInputIsNeverRead) {
    for (const Job& job : everyJob()) {
        SCOPED_TRACE(job.arguments[0]);
        std::optional<std::string> store;
        std::optional<std::string> journal;
        // Pass 0 gives empty input, pass 1 the menu's answers and pass 2 a closed input. Pass 0
        // has to come first, because it records the register and the journal that the other two
        // are compared with.
        for (const int input : {0, 1, 2}) {
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            RunResult run;
            if (input == 2) {
                // The shell runs the program with its standard input closed.
                std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <&-",
                                                 mainProgram()};
                argv.insert(argv.end(), job.arguments.begin(), job.arguments.end());
                run = runCommand(dir.path(), Command{argv, {}, MENU_ANSWERS});
            } else {
                run = runArgs(dir, job.arguments, input == 1 ? MENU_ANSWERS : "");
            }
            EXPECT_EQ(run.out, job.out) << input;
            EXPECT_EQ(run.err, "") << input;
            EXPECT_EQ(run.exitStatus, 0) << input;
            if (input == 0) {
                store = dir.store();
                journal = dir.readFile("account.log");
            } else {
                EXPECT_EQ(dir.store(), store) << input;
                EXPECT_EQ(untimedLines(dir.readFile("account.log")), untimedLines(journal));
            }
        }
    }
}

// tallykeep-alt's commands are the same but for the name it gives, in its complaints and
// in the journal's program column.
TEST(Commands, TheAltProgramDoesTheSameUnderItsOwnName) {
    // The steps share one directory and build on each other, so their order matters: the balance
    // goes from 1000 to 1100, stays there through the refused withdrawal, and returns to 1000
    // before the edit and the close.
    ProgramDir dir;
    const std::string alt = altProgram();
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    } steps[] = {
        {{"open", "7", "Ann", "s", "1000"}, "open 7: balance 1000\n", "", 0},
        {{"deposit", "7", "100"}, "deposit 7: balance 1100\n", "", 0},
        {{"withdraw", "7", "5000"},
         "",
         "tallykeep-alt: account 7: insufficient balance (balance 1100, withdrawal 5000)\n",
         1},
        {{"withdraw", "7", "100"}, "withdraw 7: balance 1000\n", "", 0},
        {{"edit", "7", "Ann Lee", "c"}, "edit 7: balance 1000\n", "", 0},
        {{"open", "9", "B\x1b", "S", "1"},
         "",
         "tallykeep-alt: name: holds a control character (0x1B)\n",
         1},
        {{"show", "7"}, "7\tAnn Lee\tC\t1000\n", "", 0},
        {{"list"}, "7\tAnn Lee\tC\t1000\n", "", 0},
        {{"close", "7"}, "close 7: balance 1000\n", "", 0},
        {{"show", "7"}, "", "tallykeep-alt: account 7: no such account\n", 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.arguments[0]);
        const RunResult run = runArgs(dir, s.arguments, MENU_ANSWERS, alt);
        EXPECT_EQ(run.out, s.out);
        EXPECT_EQ(run.err, s.err);
        EXPECT_EQ(run.exitStatus, s.status);
    }
    // The close took the last record, which leaves the register as an empty file and does not
    // remove it.
    EXPECT_EQ(dir.store(), "");
    const std::string p = "tallykeep-alt";
    // There are five lines for the five changes that were made. The two refused steps, the reports
    // and the final failed show add none.
    const std::vector<Fields> expected = {
        line("open", "7", "Ann", "S", "1000", "", "", "", "", p),
        line("deposit", "7", "Ann", "S", "1100", "100", "", "", "", p),
        line("withdraw", "7", "Ann", "S", "1000", "100", "", "", "", p),
        line("edit", "7", "Ann Lee", "C", "1000", "", "Ann", "S", "1000", p),
        line("close", "7", "Ann Lee", "C", "1000", "", "", "", "", p),
    };
    EXPECT_EQ(untimedLines(dir.readFile("account.log")), expected);
}

// A reader's shared lock lets a report through and keeps a change waiting; a changing
// copy's exclusive lock keeps both out. Either is told busy once its wait is over.
TEST(Commands, ARegisterLockedByAnotherCopyIsBusy) {
    const std::string busy =
        "tallykeep: account.dat: the register is in use by another copy of the program\n";
    const struct {
        int lock;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {LOCK_SH, {"show", "9"}, "9\tBob\tC\t50\n", ""},
        {LOCK_SH, {"deposit", "9", "1"}, "", busy},
        {LOCK_EX, {"show", "9"}, "", busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ProgramDir dir;
        dir.writeStore(ANN + BOB);
        // A flock lock belongs to the open file and not to the process, so the lock taken through
        // this descriptor stands in the way of the program's own open of the same register.
        // Close-on-exec keeps the descriptor out of the started program.
        const int fd = ::open((dir.path() / "account.dat").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, c.lock), 0);
        // The lock has to be held until the run has returned. Let go earlier, it would allow the
        // waiting deposit through, and the busy answer would not be seen.
        const RunResult run = runArgs(dir, c.arguments);
        ::close(fd);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, c.err.empty() ? 0 : 1);
        EXPECT_EQ(dir.store(), ANN + BOB);
        EXPECT_FALSE(dir.exists("account.log"));
    }
}

// A caller may start a command with standard input, output or error closed (a cron job's
// `2>&-`). The register or the journal must never take such a stream's place: a
// complaint or a result written there would land over a record or amid the journal's
// lines. Each command leaves exactly what it leaves with its streams open.
TEST(Commands, AClosedStandardStreamNeverBecomesTheRegisterOrTheJournal) {
    // An opened file gets the lowest free descriptor. With standard error closed, the register
    // could therefore become descriptor 2, and the next complaint would be written into it. The
    // good commands alone would not show that, so refused ones are added, whose complaints go to
    // standard error.
    std::vector<std::vector<std::string>> commands;
    for (const Job& job : everyJob()) commands.push_back(job.arguments);
    commands.push_back({"deposit", "8", "1"});
    commands.push_back({"withdraw", "9", "51"});
    commands.push_back({"deposit", "7", "2147483647"});
    commands.push_back({"edit", "8", "X", "S"});
    commands.push_back({"close", "8"});
    commands.push_back({"show", "8"});
    // The flag says whether standard output is among the closed streams, which decides the status
    // a report must give. Closing all three leaves the lowest descriptors free for the first files
    // the program opens.
    const struct {
        const char* redirections;
        bool outputClosed;
    } closings[] = {
        {"2>&-", false},        {">&-", true},       {">&- 2>&-", true},
        {"<&- >&- 2>&-", true}, {"<&- 2>&-", false},
    };
    for (const std::vector<std::string>& arguments : commands) {
        // This directory holds the outcome of the same command with its streams open, and every
        // closing is measured against it. Output is not compared, since part of it has nowhere to
        // go.
        ProgramDir open;
        open.writeStore(ANN + BOB);
        const RunResult reference = runArgs(open, arguments);
        for (const auto& closing : closings) {
            SCOPED_TRACE(arguments[0] + " " + arguments.back() + " " + closing.redirections);
            ProgramDir dir;
            dir.writeStore(ANN + BOB);
            std::vector<std::string> shell = {
                "-c", std::string("exec \"$0\" \"$@\" ") + closing.redirections, mainProgram()};
            shell.insert(shell.end(), arguments.begin(), arguments.end());
            const RunResult run = runArgs(dir, shell, "", "/bin/sh");
            // A report that cannot be written fails; a change's result that cannot be
            // written leaves the change made and its status as it is.
            const bool report = arguments[0] == "show" || arguments[0] == "list";
            // Showing account 9 with the output closed gives 1, as the report is lost. A deposit
            // of 1 into account 7 in the same state keeps its 0, and showing account 8 with only
            // standard error closed keeps the 1 it had anyway.
            EXPECT_EQ(run.exitStatus, report && closing.outputClosed ? 1 : reference.exitStatus);
            EXPECT_EQ(dir.store(), open.store());
            EXPECT_EQ(untimedLines(dir.readFile("account.log")),
                      untimedLines(open.readFile("account.log")));
            EXPECT_EQ(dir.names(), open.names());
        }
    }
}

// The register named on the command line, and its journal beside it.
TEST(Commands, ACommandWorksOnTheRegisterNamedOnTheCommandLine) {
    // Both registers exist, so a command that ignored -f would change the wrong one, or find no
    // account 9 there. The journal takes its name from the register, books.log beside books.dat,
    // and the result line ends with the file's name.
    ProgramDir dir;
    dir.writeFile("books.dat", BOB);
    dir.writeStore(ANN);
    const RunResult run = runArgs(dir, {"-f", "books.dat", "deposit", "9", "5"});
    EXPECT_EQ(run.out, "deposit 9: balance 55 (books.dat)\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.readFile("books.dat"), storedRecord(9, "Bob", 'C', 55));
    EXPECT_EQ(dir.store(), ANN);
    EXPECT_EQ(untimedLines(dir.readFile("books.log")),
              std::vector<Fields>{line("deposit", "9", "Bob", "C", "55", "5")});
    // A register named on the command line gets a message that gives its name, unlike the missing
    // account.dat of the earlier test. The status is 1 in both.
    const RunResult missing = runArgs(dir, {"-f", "none.dat", "show", "9"});
    EXPECT_EQ(
        missing.err,
        "tallykeep: none.dat: no register yet: open an account in it, or name another with -f\n");
    EXPECT_EQ(missing.exitStatus, 1);
}

// A close whose directory cannot be synced after the rename has changed the register, but
// a crash could still bring the old one back: it is said so, and not journaled.
TEST(Commands, ACloseNotConfirmedOnDiskIsSaidSo) {
    ProgramDir dir;
    dir.writeStore(ANN + BOB);
    RunOptions options;
    options.arguments = {"close", "7"};
    // The scratch file's sync is the first, the directory's after the rename the second.
    options.environment = {"LD_PRELOAD=" + faultInjectorPath(),
                           "TALLYKEEP_FAULT_KIND=fsync",
                           "TALLYKEEP_FAULT_AT=2",
                           "TALLYKEEP_FAULT_MODE=once",
                           "TALLYKEEP_FAULT_ERRNO=EIO",
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult run = dir.run(mainProgram(), "", options);
    EXPECT_EQ(run.out, "close 7: balance 1000\n");
    EXPECT_EQ(run.err, std::string("tallykeep: account.dat: the change is made but not confirmed "
                                   "on disk: ") +
                           std::strerror(EIO) + "\n");
    // The status is 1 although the register already shows the change. A missing journal line or an
    // unwritten result leaves the change settled and gives 0; here the change itself might not
    // last.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(dir.store(), BOB);
    EXPECT_FALSE(dir.exists("account.log"));
    EXPECT_FALSE(dir.holdsScratchFile());
}

// A signal that asks the program to end, delivered by strace at a chosen call: before the
// commit it ends the program and the register stays as it was; from the commit on the
// change is done, its result out and journaled, and the program ends with status 0, as a
// committed import does, so that no script takes the change for failed and makes it twice.
TEST(Commands, AnEndingSignalInAChangeLeavesItUndoneOrDoneAndTold) {
    const std::string strace = findProgram("strace");
    if (strace.empty()) GTEST_SKIP() << notInstalled("strace", "strace");
    // Large enough for a close to copy several 64 KiB blocks.
    std::string whole;
    for (int i = 1; i <= 5000; ++i) whole += storedRecord(i, "Holder " + std::to_string(i), 'S', i);
    std::string deposited = whole;
    // Accounts are numbered from 1 and each record is 64 bytes, so account n starts at (n - 1) *
    // 64 and account 100 at 99 * 64 = 6336. Balances equal the numbers, so a deposit of 5 makes
    // 105, and a transfer of 5 to account 200 makes 95 and 205.
    deposited.replace(99 * 64, 64, storedRecord(100, "Holder 100", 'S', 105));
    std::string transferred = whole;
    transferred.replace(99 * 64, 64, storedRecord(100, "Holder 100", 'S', 95));
    transferred.replace(199 * 64, 64, storedRecord(200, "Holder 200", 'S', 205));
    // A transfer's lines name the other account in a field of their own.
    const auto transferLine = [](Fields fields, const std::string& other) {
        fields.push_back(other);
        return fields;
    };
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        // This is a strace expression: the call to stop at, the signal to send and which
        // occurrence to choose. The first pwrite64 falls on different sides of the commit. In a
        // close it copies into the scratch file, before the rename that commits; in a deposit, an
        // open or a transfer it writes to the register, and the change must be finished.
        std::string inject;
        int signal;  // 0: ended with status 0
        std::string out;
        std::string err;
        std::string after;
        std::vector<Fields> journal;
    } cases[] = {
        {"a close interrupted while it copies",
         {"close", "1"},
         "pwrite64:signal=SIGINT:when=1",
         SIGINT,
         "",
         "tallykeep: account.dat: interrupted\n",
         whole,
         {}},
        {"a close asked to end at its rename",
         {"close", "1"},
         "rename:signal=SIGTERM:when=1",
         0,
         "close 1: balance 1\n",
         "",
         whole.substr(64),
         {line("close", "1", "Holder 1", "S", "1")}},
        {"a deposit hung up at its write",
         {"deposit", "100", "5"},
         "pwrite64:signal=SIGHUP:when=1",
         0,
         "deposit 100: balance 105\n",
         "",
         deposited,
         {line("deposit", "100", "Holder 100", "S", "105", "5")}},
        {"a transfer hung up at its first write",
         {"transfer", "100", "200", "5"},
         "pwrite64:signal=SIGHUP:when=1",
         0,
         "transfer 100 200: balances 95 205\n",
         "",
         transferred,
         {transferLine(line("transfer-out", "100", "Holder 100", "S", "95", "5"), "200"),
          transferLine(line("transfer-in", "200", "Holder 200", "S", "205", "5"), "100")}},
        {"an open interrupted at its write",
         {"open", "9000", "New", "S", "1"},
         "pwrite64:signal=SIGINT:when=1",
         0,
         "open 9000: balance 1\n",
         "",
         whole + storedRecord(9000, "New", 'S', 1),
         {line("open", "9000", "New", "S", "1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(whole);
        std::vector<std::string> argv = {mainProgram()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = runCommand(dir.path(), underStrace(strace, c.inject, argv));
        EXPECT_EQ(run.signal, c.signal);
        // A program ended by a signal has no exit status of its own, so the status is checked only
        // where the program is expected to end by itself.
        if (c.signal == 0) {
            EXPECT_EQ(run.exitStatus, 0);
        }
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(sameStore(dir.store(), c.after));
        // The interrupted close expects an empty list, which a missing journal satisfies; the
        // others must have journaled their lines although the signal had already arrived.
        EXPECT_EQ(untimedLines(dir.readFile("account.log")), c.journal);
        EXPECT_FALSE(dir.holdsScratchFile());
    }
}

// A failed write of the record leaves it as it was, and no journal line.
TEST(Commands, AChangeThatCannotBeWrittenLeavesTheRecordAsItWas) {
    for (const Job& job : everyJob()) {
        if (!changes(job)) continue;
        SCOPED_TRACE(job.arguments[0]);
        ProgramDir dir;
        dir.writeStore(ANN + BOB);
        RunOptions options;
        options.arguments = job.arguments;
        // The first sync of the run fails once, with the error of a full disk. The preloaded
        // library comes before the AddressSanitizer runtime, which would refuse to start in that
        // order unless its check is turned off.
        options.environment = {"LD_PRELOAD=" + faultInjectorPath(),
                               "TALLYKEEP_FAULT_KIND=fsync",
                               "TALLYKEEP_FAULT_AT=1",
                               "TALLYKEEP_FAULT_MODE=once",
                               "TALLYKEEP_FAULT_ERRNO=ENOSPC",
                               "ASAN_OPTIONS=verify_asan_link_order=0"};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("tallykeep: account.dat: ") + std::strerror(ENOSPC) + "\n");
        EXPECT_EQ(run.exitStatus, 1);
        // In a deposit the new bytes are already written when the sync fails, so an unchanged
        // register means that the old ones were put back. In a close the failing sync is the
        // scratch file's, before the rename, and that file must be gone too.
        EXPECT_EQ(dir.store(), ANN + BOB);
        EXPECT_FALSE(dir.exists("account.log"));
        EXPECT_FALSE(dir.holdsScratchFile());
    }
}

}  // namespace
