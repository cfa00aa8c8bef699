// The journal: every change reported done appends its lines to "account.log"; nothing
// else does; a failure to write it is said; a torn last line goes at the next change.
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/append_only.h"
#include "tests/support/history_rows.h"
#include "tests/support/journal_replay.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen;
using Fields = JournalFields;

const std::string& HEADER = JOURNAL_HEADER;
// The header of a journal the program makes.
const std::string& NEW_HEADER = NEW_JOURNAL_HEADER;

// Looks up the effective user, the one the program runs as when a test sets no other uid. Where
// the user database has no entry for it, the number itself in decimal is expected in the journal.
std::string loginName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

// Writes the most significant part first and at fixed width, such as 2026-01-02T03:04:05Z, so that
// comparing two such strings compares the two times.
std::string utcTime(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    // The text takes 20 characters and a terminating zero, so it fits. That is why the result of
    // strftime can be ignored: it returns 0 only when the buffer is too small, and would then
    // leave the contents unspecified.
    char text[32];
    (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Each line's time lies within the run, and the rest of its fields are `expected`.
void expectLines(const std::string& journal, const std::vector<Fields>& expected, std::time_t start,
                 std::time_t end) {
    const std::vector<Fields> lines = journalLines(journal);
    ASSERT_EQ(lines.size(), expected.size()) << journal;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 2));
        // A new journal's line has all fifteen fields, these changes no memo, no date and
        // no other account.
        ASSERT_EQ(lines[i].size(), 15u);
        EXPECT_EQ(Fields(lines[i].begin() + 12, lines[i].end()), Fields(3));
        EXPECT_GE(lines[i][0], utcTime(start));
        EXPECT_LE(lines[i][0], utcTime(end));
        EXPECT_EQ(lines[i][0].size(), 20u);
        EXPECT_EQ(Fields(lines[i].begin() + 1, lines[i].begin() + 12), expected[i]);
    }
}

// Runs two programs one after the other on one store, so the journal must collect the lines of
// both in the order the changes were made. The balances carry over from line to line: account 5
// goes from 100 to 150 by the deposit of 50, to 170 by the withdrawal of -20, and to 300 by the
// edit.
TEST(Journal, EachChangeAppendsOneLinePerRecordItChanged) {
    ProgramDir dir;
    // Number 9 is there twice, so that one close removes two records and has to append two lines,
    // each with its own name, type and balance.
    const std::string start = storedRecord(5, "Ann", 'S', 100) + storedRecord(9, "Dup", 'C', 1) +
                              storedRecord(3, "Other", 'C', 7) + storedRecord(9, "Dup2", 'S', -4);
    dir.writeStore(start);
    // Taken before the first run and again after the second. The journal's times are whole
    // seconds, so both bounds count as inside.
    const std::time_t before = std::time(nullptr);
    const RunResult first = dir.run(mainProgram(),
                                    "1\n7\n=Zoe\nc\n40\n\n"          // open
                                    "2\n5\n50\n\n"                   // deposit
                                    "3\n5\n-20\n\n"                  // withdraw of a negative
                                    "7\n5\nAnne, \"B\"\nc\n300\n\n"  // edit
                                    "6\n9\n\n"                       // close of two records
                                    "8\n\n");
    // A name that starts with an apostrophe before a formula character keeps it, guarded.
    const RunResult second = dir.run(altProgram(), "2\n7\n-10\n\n1\n8\n'+1\ns\n0\n\n8\n\n");
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(first.err + second.err, "");
    // The menu says nothing about the journal when it was written.
    EXPECT_EQ(first.out.find("journal"), std::string::npos);
    EXPECT_EQ(second.out.find("journal"), std::string::npos);
    const std::string user = loginName();
    const auto journal = dir.readFile("account.log");
    ASSERT_TRUE(journal);
    // An amount is given only for deposits and withdrawals, and the last three fields only for an
    // edit, with the values from before it. A name starting with a formula character gets an
    // apostrophe in front: "=Zoe" becomes "'=Zoe". The name "'+1" gets a second one, "''+1", so
    // taking one apostrophe away gives the stored name back in both cases.
    expectLines(
        *journal,
        {
            {user, "tallykeep", "open", "7", "'=Zoe", "C", "40", "", "", "", ""},
            {user, "tallykeep", "deposit", "5", "Ann", "S", "150", "50", "", "", ""},
            {user, "tallykeep", "withdraw", "5", "Ann", "S", "170", "-20", "", "", ""},
            {user, "tallykeep", "edit", "5", "Anne, \"B\"", "C", "300", "", "Ann", "S", "170"},
            {user, "tallykeep", "close", "9", "Dup", "C", "1", "", "", "", ""},
            {user, "tallykeep", "close", "9", "Dup2", "S", "-4", "", "", "", ""},
            {user, "tallykeep-alt", "deposit", "7", "'=Zoe", "C", "30", "-10", "", "", ""},
            {user, "tallykeep-alt", "open", "8", "''+1", "S", "0", "", "", "", ""},
        },
        before, after);
    RunOptions check;
    check.arguments = {"--check"};
    // The store now holds 5 with 300, 3 with 7, 7 with 30 and 8 with 0, which makes 4 records and
    // 337. The eight lines speak of accounts 5, 7, 8 and 9; the closed 9 is absent from the store
    // too and so is no difference. One difference is enough for status 1.
    const RunResult checked = dir.run(mainProgram(), "", check);
    // Account 3, from before the journal and never changed since, is all it lacks.
    EXPECT_EQ(checked.out,
              "4 records, total balance 337\n"
              "account 3: account.log never mentions it, the register has 'Other', type C, "
              "balance 7\n"
              "account.log: 8 lines on 4 accounts\n");
    EXPECT_EQ(checked.exitStatus, 1);
}

// Every case runs twice, because there are two ways to go wrong: adding to a journal that exists,
// and creating one, even an empty one, when there was nothing to record.
TEST(Journal, RefusedAbandonedAndFailedChangesAppendNothing) {
    // Account 6 stands 47 below 2147483647, the largest 32-bit signed value, so a deposit of 100
    // goes out of range, while account 5 with 100 refuses a withdrawal of 101.
    const std::string store = storedRecord(5, "Ann", 'S', 100) +
                              storedRecord(6, "Max", 'C', 2147483600);
    const std::string journal = HEADER +
                                "2026-01-02T03:04:05Z,someone,tallykeep,open,5,Ann,S,100,,,,\r\n";
    struct Case {
        const char* what;
        std::string input;
        RunOptions options = {};
    };
    RunOptions tiny;
    tiny.fileSizeLimit = store.size();  // no room for another record
    RunOptions none;
    none.fileSizeLimit = 10;  // no room for the new store a close builds
    // The abandoned cases end the input in the middle of a form, with no 8 to leave the menu, so
    // the program meets the end of its input there. The last case only reads, and must leave as
    // little behind as the refused ones.
    const Case cases[] = {
        {"withdrawal past the balance", "3\n5\n101\n\n8\n\n"},
        {"deposit out of range", "2\n6\n100\n\n8\n\n"},
        {"deposit to no account", "2\n8\n1\n\n8\n\n"},
        {"close of no account", "6\n8\n\n8\n\n"},
        {"edit of no account", "7\n8\n\n8\n\n"},
        {"open abandoned in its form", "1\n9\nNew\n"},
        {"deposit abandoned at its amount", "2\n5\n"},
        {"edit abandoned at its balance", "7\n5\nNew\nS\n"},
        {"open that cannot be written", "1\n9\nNew\nS\n1\n\n8\n\n", tiny},
        {"close that cannot be written", "6\n5\n\n8\n\n", none},
        {"enquiry and list", "4\n5\n\n5\n\n8\n\n"},
    };
    for (const Case& c : cases) {
        for (const bool withJournal : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withJournal ? ", with a journal" : ""));
            ProgramDir dir;
            dir.writeStore(store);
            if (withJournal) dir.writeFile("account.log", journal);
            const RunResult run = dir.run(mainProgram(), c.input, c.options);
            EXPECT_EQ(dir.store(), store);
            if (withJournal) {
                EXPECT_EQ(dir.readFile("account.log"), journal);
            } else {
                EXPECT_FALSE(dir.exists("account.log"));
            }
            // A change that was not made has nothing to record, so the failed writes under `tiny`
            // and `none` must not be followed by a complaint about the journal.
            EXPECT_EQ(run.out.find("journal"), std::string::npos);
        }
    }
}

// The store is written before the journal, so a journal failure comes too late to refuse the
// change. The test pins what follows from that: the new balance stays, the reason is shown after
// the success message, and --check can find the difference later.
TEST(Journal, AJournalThatCannotBeWrittenLeavesTheChangeAndSaysWhy) {
    ProgramDir dir;
    const std::string store = storedRecord(5, "Ann", 'S', 100);
    dir.writeStore(store);
    // A journal larger than the file-size limit: the store's write fits, the journal's not.
    std::string journal = HEADER;
    // Each line is a deposit of 0 that leaves account 5 at 100, so the journal agrees with the
    // store until the run. What --check reports afterwards can then come only from the deposit
    // that was not journaled.
    while (journal.size() < 4096) {
        journal += "2026-01-02T03:04:05Z,someone,tallykeep,deposit,5,Ann,S,100,0,,,\r\n";
    }
    dir.writeFile("account.log", journal);
    RunOptions limited;
    // The limit is exactly the journal's present size, so an append would start at the limit and
    // fails with EFBIG, while the one-record store is far below it.
    limited.fileSizeLimit = journal.size();
    const RunResult run = dir.run(mainProgram(), "2\n5\n50\n\n8\n\n", limited);
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + details(5, "Ann", 'S', 100) + DEPOSIT + UPDATED +
                           NOT_JOURNALED + std::strerror(EFBIG) + MENU + CREDITS);
    EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 150));
    EXPECT_EQ(dir.readFile("account.log"), journal);

    RunOptions check;
    check.arguments = {"--check"};
    // Runs without the limit. The journal's last word on account 5 is still 100 and the register
    // says 150, and the report has to name both.
    const RunResult checked = dir.run(mainProgram(), "", check);
    EXPECT_NE(checked.out.find("account 5: account.log line "), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("'Ann', type S, balance 100, the register has 'Ann', type S, "
                               "balance 150\n"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(checked.exitStatus, 1);

    // A journal that is no file at all is said the same way, and an opening stands too.
    ProgramDir other;
    // A directory can be neither opened for writing nor replaced by a new file, hence EISDIR. The
    // store here starts out missing, so the opening also has to create it.
    std::filesystem::create_directory(other.path() / "account.log");
    const RunResult opened = other.run(mainProgram(), "1\n1\nBo\nS\n5\n\n8\n\n");
    EXPECT_NE(opened.out.find(CREATED + NOT_JOURNALED + std::strerror(EISDIR) + MENU),
              std::string::npos);
    EXPECT_EQ(other.store(), storedRecord(1, "Bo", 'S', 5));
}

// A line is the bytes up to a CRLF: the only bytes a change cuts are those after the last
// one, whatever they hold and however long they are, and nothing before them.
TEST(Journal, OnlyTheBytesAfterTheLastLineEndAreCut) {
    const std::string whole = "2026-01-02T03:04:05Z,someone,tallykeep,open,5,Ann,S,100,,,,\r\n";
    // A hand-edited line whose quote never closes, and one whose quotes hold a line feed.
    const std::string unclosed = "2026-01-02T03:04:06Z,someone,tallykeep,open,6,\"x,S,1,,,,\r\n";
    const std::string feed = "2026-01-02T03:04:07Z,someone,tallykeep,open,7,\"x\ny\",S,1,,,,\r\n";
    struct Case {
        const char* what;
        std::string journal;
        std::string kept;
    };
    const Case cases[] = {
        {"a piece of a time", HEADER + whole + "2026-01-0", HEADER + whole},
        {"a line without its CRLF", HEADER + whole + whole.substr(0, whole.size() - 2),
         HEADER + whole},
        {"a line cut after its CR", HEADER + whole + whole.substr(0, whole.size() - 1),
         HEADER + whole},
        {"an unclosed quote before a torn tail",
         HEADER + whole + unclosed + whole + whole + "2026-01-0",
         HEADER + whole + unclosed + whole + whole},
        {"an unclosed quote, whole", HEADER + whole + unclosed, HEADER + whole + unclosed},
        // No crash leaves a line feed behind: bytes with one are kept, and the new line
        // starts on a line of its own.
        {"a line feed in quotes, cut after it", HEADER + whole + feed.substr(0, 50),
         HEADER + whole + feed.substr(0, 50) + "\r\n"},
        {"lines ending in a line feed alone", HEADER + whole + "a,b\nc,d\n",
         HEADER + whole + "a,b\nc,d\n\r\n"},
        {"a journal without a CRLF", "a,b\nc,d\n", "a,b\nc,d\n\r\n"},
        {"a line feed in quotes, whole", HEADER + whole + feed, HEADER + whole + feed},
        {"zeros a crash left", HEADER + whole + std::string(20000, '\0'), HEADER + whole},
        {"a tail longer than a block", HEADER + whole + std::string(100000, 'x'), HEADER + whole},
        // A journal with no whole line is made anew, with the header of today's.
        {"a piece of the header", HEADER.substr(0, 9), NEW_HEADER},
        {"zeros alone", std::string(20000, '\0'), NEW_HEADER},
        {"an empty journal", "", NEW_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        dir.writeFile("account.log", c.journal);
        const RunResult run = dir.run(mainProgram(), "2\n5\n1\n\n8\n\n");
        EXPECT_EQ(run.out.find("journal"), std::string::npos);
        const auto journal = dir.readFile("account.log");
        ASSERT_TRUE(journal);
        ASSERT_EQ(journal->substr(0, c.kept.size()), c.kept);
        const std::vector<Fields> added = journalLines(HEADER + journal->substr(c.kept.size()));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0][3], "deposit");
        EXPECT_EQ(added[0][7], "101");
    }
}

// The journal's place and name come from the file the link leads to, with .dat turned into .log,
// so all who reach one register through different links share one journal.
TEST(Journal, AStoreBehindALinkHasItsJournalBesideTheFileItNames) {
    ProgramDir dir;
    std::filesystem::create_directory(dir.path() / "shared");
    dir.writeFile("shared/books.dat", storedRecord(5, "Ann", 'S', 100));
    // A relative target is resolved from the directory the link is in, so this leads to
    // shared/books.dat inside the test's directory whatever its path.
    std::filesystem::create_symlink("shared/books.dat", dir.path() / "account.dat");
    dir.run(mainProgram(), "2\n5\n1\n\n6\n5\n\n8\n\n");
    EXPECT_FALSE(dir.exists("account.log"));
    const auto journal = dir.readFile("shared/books.log");
    ASSERT_TRUE(journal);
    const std::vector<Fields> lines = journalLines(*journal);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][3], "deposit");
    EXPECT_EQ(lines[1][3], "close");
    RunOptions history;
    history.arguments = {"--history"};
    // The report has to follow the link in the same way as the changes did, or it would look for
    // account.log here and find nothing.
    const RunResult shown = dir.run(mainProgram(), "", history);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_NE(shown.out.find("close"), std::string::npos);
}

}  // namespace

namespace {

// In a session it follows the journal's bare file name; in the reports it follows the journal's
// path and a colon.
const std::string IS_THE_REGISTER = " is the register itself";

// A journal whose name leads to the register's own file is never written: the change
// stands and says so; --history and --check refuse it.
TEST(Journal, AJournalThatIsTheRegisterIsNeverWritten) {
    const std::string store = storedRecord(5, "Ann", 'S', 100) + storedRecord(6, "Bo", 'C', 7);
    // `said` is the success message that must still appear, and `after` is the register byte for
    // byte. As the journal's name leads to that same file, a journal line written by mistake would
    // show up there as extra bytes.
    const struct {
        const char* what;
        std::string input;
        std::string said;
        std::string after;
    } changes[] = {
        {"deposit", "2\n5\n50\n\n8\n\n", UPDATED,
         storedRecord(5, "Ann", 'S', 150) + storedRecord(6, "Bo", 'C', 7)},
        {"close", "6\n5\n\n8\n\n", DELETED, storedRecord(6, "Bo", 'C', 7)},
        {"open", "1\n9\nCy\nS\n3\n\n8\n\n", CREATED, store + storedRecord(9, "Cy", 'S', 3)},
    };
    // Plain function pointers are enough, since the lambdas capture nothing.
    const struct {
        const char* how;
        // Makes `journal` lead to `target`, the register's file, in `dir`.
        void (*link)(const std::filesystem::path& target, const std::filesystem::path& journal);
    } links[] = {
        {"a symbolic link",
         [](const std::filesystem::path& target, const std::filesystem::path& journal) {
             // Only the file name is stored in the link. It is resolved in the journal's own
             // directory, which is the register's directory in both arrangements.
             std::filesystem::create_symlink(target.filename(), journal);
         }},
        {"a hard link",
         [](const std::filesystem::path& target, const std::filesystem::path& journal) {
             // Both names now belong to one inode, and neither is a link to follow, so comparing
             // resolved paths would not show that they are the same file.
             std::filesystem::create_hard_link(target, journal);
         }},
    };
    // The register in this directory, and one behind a link, whose journal is books.log.
    const struct {
        const char* where;
        std::string file;
        std::string journal;
    } registers[] = {{"here", "account.dat", "account.log"},
                     {"behind a link", "shared/books.dat", "shared/books.log"}};
    for (const auto& r : registers) {
        for (const auto& l : links) {
            for (const auto& c : changes) {
                SCOPED_TRACE(std::string(c.what) + " through " + l.how + ", register " + r.where);
                ProgramDir dir;
                std::filesystem::create_directory(dir.path() / "shared");
                dir.writeFile(r.file, store);
                if (r.file != "account.dat") {
                    std::filesystem::create_symlink(r.file, dir.path() / "account.dat");
                }
                l.link(dir.path() / r.file, dir.path() / r.journal);
                const std::string name = std::filesystem::path(r.journal).filename().string();
                // The reports name the journal as it was reached: plain account.log for a register
                // in this directory, and an absolute path when the register was found through a
                // link.
                const std::string journalPath = r.file == "account.dat"
                                                    ? r.journal
                                                    : (dir.path() / r.journal).string();
                // The reports run first, while the register still holds `store`; the comparison
                // with `after` below then also shows that they wrote nothing into it.
                for (const char* option : {"--history", "--check"}) {
                    RunOptions options;
                    options.arguments = {option};
                    const RunResult refused = dir.run(mainProgram(), "", options);
                    EXPECT_NE(refused.err.find("tallykeep: " + journalPath + ":" + IS_THE_REGISTER +
                                               "\n"),
                              std::string::npos)
                        << option << ": " << refused.err;
                    EXPECT_EQ(refused.exitStatus, 1) << option;
                }
                const RunResult run = dir.run(mainProgram(), c.input);
                // The success message, the reason and the menu are searched for as one piece, so
                // nothing else may stand between them.
                EXPECT_NE(run.out.find(c.said + NOT_JOURNALED + name + IS_THE_REGISTER + MENU),
                          std::string::npos)
                    << run.out;
                EXPECT_EQ(dir.readFile(r.file), c.after);
                EXPECT_EQ(run.err, "");
            }
        }
    }
}

// A link that leads nowhere is said to lead nowhere, and no file is made at its end.
TEST(Journal, ADanglingLinkIsNoSuchFile) {
    ProgramDir dir;
    const std::string store = storedRecord(5, "Ann", 'S', 100);
    dir.writeStore(store);
    std::filesystem::create_symlink("gone/books.log", dir.path() / "account.log");
    const RunResult deposit = dir.run(mainProgram(), "2\n5\n50\n\n8\n\n");
    EXPECT_NE(deposit.out.find(UPDATED + NOT_JOURNALED + std::strerror(ENOENT) + MENU),
              std::string::npos)
        << deposit.out;
    EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 150));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "account.log"));

    ProgramDir none;
    std::filesystem::create_symlink("gone.dat", none.path() / "account.dat");
    const RunResult open = none.run(mainProgram(), "1\n9\nCy\nS\n3\n\n8\n\n");
    EXPECT_NE(open.out.find(ACCOUNT_NOT_SAVED + std::strerror(ENOENT) + MENU), std::string::npos)
        << open.out;
    EXPECT_EQ(none.names(), std::vector<std::string>{"account.dat"});
}

// An append-only journal (chattr +a) cannot lose its torn tail: the new line starts on a
// line of its own after it.
TEST(Journal, AnAppendOnlyJournalIsWrittenAfterItsTornTail) {
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann", 'S', 100));
    const std::string torn = HEADER + "2026-01-02T03:04:05Z,someone,tallykeep,open,5,Ann,S,100,,";
    dir.writeFile("account.log", torn);
    const std::string journalFile = (dir.path() / "account.log").string();
    if (!setAppendOnly(journalFile, true)) {
        GTEST_SKIP() << "no append-only files here (it takes root and a file system with "
                        "them, such as ext4 or xfs)";
    }
    const RunResult run = dir.run(mainProgram(), "2\n5\n50\n\n8\n\n");
    const auto journal = dir.readFile("account.log");
    EXPECT_TRUE(setAppendOnly(journalFile, false));
    EXPECT_EQ(run.out.find("journal"), std::string::npos) << run.out;
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->substr(0, torn.size() + 2), torn + "\r\n");
    const std::vector<Fields> added = journalLines(HEADER + journal->substr(torn.size() + 2));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][3], "deposit");
    EXPECT_EQ(added[0][7], "150");
}

// Returns an empty string for an attribute that is missing, is empty or does not fit in 256 bytes.
// A caller who has to tell these apart must call getxattr directly.
std::string attributeOf(const std::filesystem::path& file, const char* name) {
    char buffer[256];
    const ssize_t n = ::getxattr(file.c_str(), name, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Whoever the register's ACL lets in may write its journal: a new journal gets the ACL.
TEST(Journal, ANewJournalGetsTheRegistersAcl) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (run the tests as root), to run as the user the ACL names";
    constexpr uid_t OWNER = 4242;
    constexpr gid_t GROUP = 4343;
    constexpr uid_t NAMED = 4444;  // neither the owner nor in the group: let in by the ACL
    for (const char* first : {"a deposit", "a close"}) {
        SCOPED_TRACE(first);
        ProgramDir dir;
        dir.shareWithEveryone();
        dir.writeStore(storedRecord(5, "Ann", 'S', 100) + storedRecord(6, "Bo", 'C', 7));
        const std::filesystem::path store = dir.path() / "account.dat";
        ASSERT_EQ(::chown(store.c_str(), OWNER, GROUP), 0);
        ASSERT_EQ(::chmod(store.c_str(), 0660), 0);
        const std::string acl = accessAcl(NAMED);
        if (::setxattr(store.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            GTEST_SKIP() << "no ACLs on this file system";
        }
        const RunResult made = dir.run(mainProgram(), std::string(first) == "a deposit"
                                                          ? "2\n5\n1\n\n8\n\n"
                                                          : "6\n6\n\n8\n\n");
        EXPECT_EQ(made.out.find("journal"), std::string::npos) << made.out;
        EXPECT_EQ(attributeOf(dir.path() / "account.log", "system.posix_acl_access"), acl);
        RunOptions named;
        named.uid = NAMED;
        named.gid = NAMED;
        const RunResult deposit = dir.run(mainProgram(), "2\n5\n1\n\n8\n\n", named);
        EXPECT_NE(deposit.out.find(UPDATED + MENU), std::string::npos) << deposit.out;
        const auto journal = dir.readFile("account.log");
        ASSERT_TRUE(journal);
        EXPECT_EQ(journalLines(*journal).size(), 2u);
    }
}

// A close keeps the register's own extended attributes, as it keeps its ACL.
TEST(Journal, ACloseKeepsTheRegistersUserAttributes) {
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann", 'S', 100) + storedRecord(6, "Bo", 'C', 7));
    const std::filesystem::path store = dir.path() / "account.dat";
    const std::string note = "kept by the bank";
    // Two attributes, one with a value and one of zero length, since a copy that takes a length of
    // 0 for "not there" would lose the second.
    if (::setxattr(store.c_str(), "user.note", note.data(), note.size(), 0) != 0 ||
        ::setxattr(store.c_str(), "user.empty", "", 0, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes on this file system";
    }
    const RunResult run = dir.run(mainProgram(), "6\n5\n\n8\n\n");
    EXPECT_NE(run.out.find(DELETED + MENU), std::string::npos) << run.out;
    EXPECT_EQ(dir.store(), storedRecord(6, "Bo", 'C', 7));
    EXPECT_EQ(attributeOf(store, "user.note"), note);
    char buffer[8];
    // Asked directly, because attributeOf gives the same empty string for both cases: getxattr
    // returns 0 for an empty attribute that exists and -1 for one that is missing.
    EXPECT_EQ(::getxattr(store.c_str(), "user.empty", buffer, sizeof buffer), 0);
}

}  // namespace

namespace {

// A stored name with CR LF, other control bytes and bytes outside UTF-8, made by writing
// the bytes: the deposit, transfer and close on it each write their lines as one line
// apiece, --history shows them and --check reads them back in agreement, and the JSON
// history gives the name's bytes back by the code-point rule.
TEST(Journal, AStoredNameWithControlBytesKeepsTheJournalOneLineAChange) {
    const std::string name = "A\r\nB\x1b[2J\x01\xff,\"\\";
    ProgramDir dir;
    dir.writeStore(storedRecord(1, name, 'S', 100) + storedRecord(2, "Bob", 'C', 50));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"deposit", "1", "5"},
                                                      {"transfer", "1", "2", "10"},
                                                      {"close", "1"}}) {
        RunOptions options;
        options.arguments = arguments;
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    const std::string journal = dir.readFile("account.log").value_or("");
    const std::string field = "\"A\\r\\nB\\x1B[2J\\x01\xff\\x2C\\x22\\\\\"";
    const std::string user = loginName();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < journal.size();) {
        const std::size_t end = journal.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(journal.substr(at, end + 1 - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << journal;
    EXPECT_EQ(lines[0], NEW_HEADER);
    const auto untimed = [&](const std::string& line) { return line.substr(21); };
    EXPECT_EQ(untimed(lines[1]), user + ",tallykeep,deposit,1," + field + ",S,105,5,,,,,,\r\n");
    EXPECT_EQ(untimed(lines[2]),
              user + ",tallykeep,transfer-out,1," + field + ",S,95,10,,,,2,,\r\n");
    EXPECT_EQ(untimed(lines[3]), user + ",tallykeep,transfer-in,2,Bob,C,60,10,,,,1,,\r\n");
    EXPECT_EQ(untimed(lines[4]), user + ",tallykeep,close,1," + field + ",S,95,,,,,,,\r\n");

    RunOptions check;
    check.arguments = {"--check"};
    const RunResult checked = dir.run(mainProgram(), "", check);
    EXPECT_EQ(checked.out,
              "1 record, total balance 60\n"
              "account.log: 4 lines on 2 accounts, in agreement with the register\n");
    EXPECT_EQ(checked.exitStatus, 0) << checked.err;

    RunOptions history;
    history.arguments = {"--history", "1"};
    const RunResult shown = dir.run(mainProgram(), "", history);
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 4) << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_NE(shown.out.find("A??B?[2J?"), std::string::npos) << shown.out;

    RunOptions json;
    json.arguments = {"history", "1", "--json"};
    const RunResult asJson = dir.run(mainProgram(), "", json);
    EXPECT_EQ(asJson.exitStatus, 0) << asJson.err;
    EXPECT_NE(asJson.out.find(R"("name":"A\r\nB\u001b[2J\u0001)"
                              "\xc3\xbf"
                              R"(,\"\\")"),
              std::string::npos)
        << asJson.out;
}

}  // namespace
