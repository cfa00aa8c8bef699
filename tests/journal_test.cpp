// The journal: every change reported done appends its lines to "account.log"; nothing
// else does; a failure to write it is said; a torn last line goes at the next change.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/journal_replay.h"
#include "tests/program_run.h"
#include "tests/screen_texts.h"

namespace {

using namespace screen;
using Fields = JournalFields;

const std::string HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";
const std::string NOT_JOURNALED = "\n\t\t\tThe change is not in the journal: ";

std::string loginName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

std::string utcTime(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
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
        ASSERT_EQ(lines[i].size(), 12u);
        EXPECT_GE(lines[i][0], utcTime(start));
        EXPECT_LE(lines[i][0], utcTime(end));
        EXPECT_EQ(lines[i][0].size(), 20u);
        EXPECT_EQ(Fields(lines[i].begin() + 1, lines[i].end()), expected[i]);
    }
}

TEST(Journal, EachChangeAppendsOneLinePerRecordItChanged) {
    ProgramDir dir;
    const std::string start = storedRecord(5, "Ann", 'S', 100) + storedRecord(9, "Dup", 'C', 1) +
                              storedRecord(3, "Other", 'C', 7) + storedRecord(9, "Dup2", 'S', -4);
    dir.writeStore(start);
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
    const RunResult checked = dir.run(mainProgram(), "", check);
    // Account 3, from before the journal and never changed since, is all it lacks.
    EXPECT_EQ(checked.out,
              "4 records, total balance 337\n"
              "account 3: account.log never mentions it, the register has 'Other', type C, "
              "balance 7\n"
              "account.log: 8 lines on 4 accounts\n");
    EXPECT_EQ(checked.exitStatus, 1);
}

TEST(Journal, RefusedAbandonedAndFailedChangesAppendNothing) {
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
            EXPECT_EQ(run.out.find("journal"), std::string::npos);
        }
    }
}

TEST(Journal, AJournalThatCannotBeWrittenLeavesTheChangeAndSaysWhy) {
    ProgramDir dir;
    const std::string store = storedRecord(5, "Ann", 'S', 100);
    dir.writeStore(store);
    // A journal larger than the file-size limit: the store's write fits, the journal's not.
    std::string journal = HEADER;
    while (journal.size() < 4096) {
        journal += "2026-01-02T03:04:05Z,someone,tallykeep,deposit,5,Ann,S,100,0,,,\r\n";
    }
    dir.writeFile("account.log", journal);
    RunOptions limited;
    limited.fileSizeLimit = journal.size();
    const RunResult run = dir.run(mainProgram(), "2\n5\n50\n\n8\n\n", limited);
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + details(5, "Ann", 'S', 100) + DEPOSIT + UPDATED +
                           NOT_JOURNALED + std::strerror(EFBIG) + MENU + CREDITS);
    EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 150));
    EXPECT_EQ(dir.readFile("account.log"), journal);

    RunOptions check;
    check.arguments = {"--check"};
    const RunResult checked = dir.run(mainProgram(), "", check);
    EXPECT_NE(checked.out.find("account 5: account.log line "), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("'Ann', type S, balance 100, the register has 'Ann', type S, "
                               "balance 150\n"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(checked.exitStatus, 1);

    // A journal that is no file at all is said the same way, and an opening stands too.
    ProgramDir other;
    std::filesystem::create_directory(other.path() / "account.log");
    const RunResult opened = other.run(mainProgram(), "1\n1\nBo\nS\n5\n\n8\n\n");
    EXPECT_NE(opened.out.find(CREATED + NOT_JOURNALED + std::strerror(EISDIR) + MENU),
              std::string::npos);
    EXPECT_EQ(other.store(), storedRecord(1, "Bo", 'S', 5));
}

TEST(Journal, ATornLastLineIsCutOffByTheNextChange) {
    const std::string whole = "2026-01-02T03:04:05Z,someone,tallykeep,open,5,Ann,S,100,,,,\r\n";
    const std::string quoted =
        "2026-01-02T03:04:06Z,someone,tallykeep,open,6,\"x\r\n2026-01-02T03:04:07Z,\",S,1,,,,\r\n";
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
        {"a quoted line break, cut inside", HEADER + whole + quoted.substr(0, 70), HEADER + whole},
        {"a whole line with a quoted line break", HEADER + whole + quoted, HEADER + whole + quoted},
        {"a piece of the header", HEADER.substr(0, 9), HEADER},
        {"an empty journal", "", HEADER},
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

TEST(Journal, AStoreBehindALinkHasItsJournalBesideTheFileItNames) {
    ProgramDir dir;
    std::filesystem::create_directory(dir.path() / "shared");
    dir.writeFile("shared/books.dat", storedRecord(5, "Ann", 'S', 100));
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
    const RunResult shown = dir.run(mainProgram(), "", history);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_NE(shown.out.find("close"), std::string::npos);
}

}  // namespace
