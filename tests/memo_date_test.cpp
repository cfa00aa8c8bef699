// A change's memo and value date: from the command line into the journal's lines, the
// journal of fifteen fields a CSV reader sees as a regular table, the refused memos and
// dates, and a journal of the old twelve-field header kept in its form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/history_rows.h"
#include "tests/support/journal_replay.h"
#include "tests/support/program_run.h"

namespace {

RunResult runJob(const ProgramDir& dir, std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    return dir.run(mainProgram(), "", options);
}

// A line's fields from its operation on: the time, user and program left out.
JournalFields fromOperation(const JournalFields& line) {
    return line.size() > 3 ? JournalFields(line.begin() + 3, line.end()) : line;
}

const std::string MEMO = "rent, \"May\" caf\xc3\xa9 \xe2\x82\xac";

// Each change with a memo and a date after accounts 1 and 2 were opened: its lines, each
// of the fifteen fields, and --history, its JSON form and --check still read them.
TEST(MemoAndDate, EveryChangeKeepsThemOnItsLines) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<JournalFields> lines;  // from the operation on
    };
    const Case cases[] = {
        {{"open", "3", "Cy", "S", "7"}, {{"open", "3", "Cy", "S", "7", "", "", "", "", ""}}},
        {{"deposit", "1", "5"}, {{"deposit", "1", "Ann", "S", "105", "5", "", "", "", ""}}},
        {{"withdraw", "1", "5"}, {{"withdraw", "1", "Ann", "S", "95", "5", "", "", "", ""}}},
        {{"transfer", "1", "2", "10"},
         {{"transfer-out", "1", "Ann", "S", "90", "10", "", "", "", "2"},
          {"transfer-in", "2", "Bob", "C", "60", "10", "", "", "", "1"}}},
        {{"edit", "2", "Bobby", "S"},
         {{"edit", "2", "Bobby", "S", "50", "", "Bob", "C", "50", ""}}},
        {{"close", "2"}, {{"close", "2", "Bob", "C", "50", "", "", "", "", ""}}},
    };
    const std::pair<std::string, std::string> notes[] = {
        {MEMO, "2026-12-31"}, {"", "2024-02-29"}, {"plain", ""}, {"", ""}};
    for (const Case& c : cases) {
        for (const auto& [memo, date] : notes) {
            SCOPED_TRACE(c.arguments.front() + " memo '" + memo + "' date '" + date + "'");
            ProgramDir dir;
            ASSERT_EQ(runJob(dir, {"open", "1", "Ann", "S", "100"}).exitStatus, 0);
            ASSERT_EQ(runJob(dir, {"open", "2", "Bob", "C", "50"}).exitStatus, 0);
            std::vector<std::string> arguments = c.arguments;
            if (!memo.empty()) arguments.insert(arguments.end(), {"--memo", memo});
            if (!date.empty()) arguments.insert(arguments.end(), {"--date", date});
            const RunResult run = runJob(dir, arguments);
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            const std::string journal = dir.readFile("account.log").value_or("");
            ASSERT_TRUE(journal.starts_with(NEW_JOURNAL_HEADER)) << journal;
            const std::vector<JournalFields> lines = journalLines(journal);
            ASSERT_EQ(lines.size(), c.lines.size() + 2) << journal;
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                JournalFields expected = c.lines[i];
                expected.insert(expected.end(), {memo, date});
                EXPECT_EQ(fromOperation(lines[i + 2]), expected);
            }
            const RunResult history = runJob(dir, {"--history"});
            EXPECT_EQ(history.exitStatus, 0) << history.err;
            EXPECT_EQ(history.err, "");
            const RunResult json = runJob(dir, {"--json", "history"});
            EXPECT_EQ(json.exitStatus, 0) << json.err;
            EXPECT_EQ(static_cast<std::size_t>(std::count(json.out.begin(), json.out.end(), '\n')),
                      lines.size());
            const RunResult check = runJob(dir, {"--check"});
            EXPECT_NE(check.out.find("in agreement with the register"), std::string::npos)
                << check.out;
            EXPECT_EQ(check.exitStatus, 0) << check.out;
        }
    }
}

// A memo or a date the journal must not take is a wrong command line: status 2, the
// reason said, and neither the register nor the journal touched.
TEST(MemoAndDate, AWrongMemoOrDateIsRefusedWithNothingChanged) {
    const struct {
        std::vector<std::string> note;
        std::string err;  // the start of the message after "tallykeep: "
    } cases[] = {
        {{"--memo", "a\tb"}, "invalid memo: "},
        {{"--memo", "line\nbreak"}, "invalid memo: "},
        {{"--memo", "del\x7f"}, "invalid memo: "},
        {{"--memo", std::string(201, 'm')}, "invalid memo: longer than 200 bytes (201)"},
        {{"--memo", "caf\xe9"}, "invalid memo: not valid UTF-8"},
        {{"--memo", "\xc3"}, "invalid memo: not valid UTF-8"},
        {{"--date", "2999-01-01"}, "invalid date '2999-01-01': after today"},
        {{"--date", "2027-02-30"}, "invalid date '2027-02-30': not a day written YYYY-MM-DD"},
        {{"--date", "2023-02-29"}, "invalid date '2023-02-29': not a day written YYYY-MM-DD"},
        {{"--date", "2027-1-05"}, "invalid date '2027-1-05': not a day written YYYY-MM-DD"},
        {{"--date", ""}, "invalid date '': not a day written YYYY-MM-DD"},
    };
    const std::string store = storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 50);
    const std::string journal = NEW_JOURNAL_HEADER;
    for (const auto& c : cases) {
        for (std::vector<std::string> arguments : {std::vector<std::string>{"deposit", "1", "5"},
                                                   {"transfer", "1", "2", "5"},
                                                   {"open", "3", "Cy", "S", "0"},
                                                   {"close", "2"}}) {
            SCOPED_TRACE(arguments.front() + " " + c.note.back());
            ProgramDir dir;
            dir.writeStore(store);
            dir.writeFile("account.log", journal);
            arguments.insert(arguments.end(), c.note.begin(), c.note.end());
            const RunResult run = runJob(dir, arguments);
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_TRUE(run.err.starts_with("tallykeep: " + c.err)) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(dir.store(), store);
            EXPECT_EQ(dir.readFile("account.log"), journal);
        }
    }
    // The longest memo and a day long past are taken.
    ProgramDir dir;
    dir.writeStore(store);
    const RunResult run = runJob(
        dir, {"deposit", "1", "5", "--memo", std::string(200, 'm'), "--date", "1970-01-01"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

// A journal of the old header is never rewritten: a change without a memo or a date
// appends the old form (twelve fields, a transfer's thirteen), one with either all
// fifteen, and every reader takes the three forms together.
TEST(MemoAndDate, AnOldJournalKeepsItsFormAndTakesTheNewerFieldsOnlyWhenGiven) {
    const std::string old = JOURNAL_HEADER +
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,1,Ann,S,100,,,,\r\n"
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,2,Bob,C,50,,,,\r\n";
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 50));
    dir.writeFile("account.log", old);
    const std::vector<std::vector<std::string>> jobs = {
        {"deposit", "1", "5"},
        {"transfer", "1", "2", "10"},
        {"deposit", "1", "5", "--memo", MEMO},
        {"transfer", "2", "1", "1", "--date", "2027-01-02"},
    };
    for (const auto& job : jobs) ASSERT_EQ(runJob(dir, job).exitStatus, 0);
    const std::string journal = dir.readFile("account.log").value_or("");
    ASSERT_TRUE(journal.starts_with(old)) << journal;
    const std::vector<JournalFields> lines = journalLines(journal);
    ASSERT_EQ(lines.size(), 8U);
    const std::vector<JournalFields> expected = {
        {"open", "1", "Ann", "S", "100", "", "", "", ""},
        {"open", "2", "Bob", "C", "50", "", "", "", ""},
        {"deposit", "1", "Ann", "S", "105", "5", "", "", ""},
        {"transfer-out", "1", "Ann", "S", "95", "10", "", "", "", "2"},
        {"transfer-in", "2", "Bob", "C", "60", "10", "", "", "", "1"},
        {"deposit", "1", "Ann", "S", "100", "5", "", "", "", "", MEMO, ""},
        {"transfer-out", "2", "Bob", "C", "59", "1", "", "", "", "1", "", "2027-01-02"},
        {"transfer-in", "1", "Ann", "S", "101", "1", "", "", "", "2", "", "2027-01-02"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(fromOperation(lines[i]), expected[i]) << "line " << i + 2;
    }
    const RunResult history = runJob(dir, {"--history"});
    EXPECT_EQ(history.exitStatus, 0) << history.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(history.out.begin(), history.out.end(), '\n')),
              lines.size() + 1)
        << history.out;
    const RunResult json = runJob(dir, {"--json", "history"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(json.out.begin(), json.out.end(), '\n')),
              lines.size());
    const RunResult check = runJob(dir, {"--check"});
    EXPECT_EQ(check.out,
              "2 records, total balance 160\n"
              "account.log: 8 lines on 2 accounts, in agreement with the register\n");
    EXPECT_EQ(check.exitStatus, 0);
}

// Python's csv module reads a new journal as a regular table: every row has the header's
// fifteen fields, and the memo comes back as it was given.
TEST(MemoAndDate, ANewJournalIsARegularTableToACsvReader) {
    const std::string python = findProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    ProgramDir dir;
    for (const std::vector<std::string>& job :
         std::vector<std::vector<std::string>>{{"open", "1", "Ann", "S", "100", "--memo", MEMO},
                                               {"open", "2", "Bob", "C", "0"},
                                               {"transfer", "1", "2", "10", "--date", "2027-01-02"},
                                               {"edit", "2", "Bobby", "S"},
                                               {"close", "2", "--memo", "a,b"}}) {
        ASSERT_EQ(runJob(dir, job).exitStatus, 0);
    }
    RunOptions options;
    options.arguments = {"-c",
                         "import csv, sys\n"
                         "rows = list(csv.reader(open(sys.argv[1], newline='', "
                         "encoding='utf-8')))\n"
                         "print(sorted({len(r) for r in rows}), len(rows))\n"
                         "print(ascii([r[13] for r in rows[1:]]))\n"
                         "print([r[14] for r in rows[1:]])\n",
                         (dir.path() / "account.log").string()};
    const RunResult run = dir.run(python, "", options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              "[15] 7\n"
              "['rent, \"May\" caf\\xe9 \\u20ac', '', '', '', '', 'a,b']\n"
              "['', '', '2027-01-02', '2027-01-02', '', '']\n");
}

}  // namespace
