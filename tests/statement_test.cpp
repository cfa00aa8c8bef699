// --history NUMBER --since DATE --until DATE: one account's rows of a period of local
// days, then the balance before them, what was paid in and taken out, and the balance after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/history_rows.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

const std::string& HEADER = JOURNAL_HEADER;
const std::string& HEADING = HISTORY_HEADING;

// One row of account 5, Ann's, into a pipe, as --history writes it without a period.
std::string row(const std::string& time, const std::string& operation, const std::string& name,
                const std::string& amount, const std::string& balance,
                const std::string& change = "") {
    return historyRow(time, "ann", operation, "5", name, amount, balance, change);
}

std::string summary(const std::string& before, const std::string& in, const std::string& out,
                    const std::string& after) {
    std::string text = "\nBalance before: " + before;
    text += "\nPaid in: " + in;
    text += "\nTaken out: " + out;
    text += "\nBalance after: " + after;
    return text + "\n";
}

// Account 5's life across the turn of a month, with rows on each side of each UTC
// midnight, an edit that corrects the balance, and a neighbour's row inside the period.
const std::string JOURNAL = HEADER +
                            "2026-12-31T23:59:59Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n"
                            "2027-01-01T00:00:00Z,ann,tallykeep,deposit,5,Ann,S,150,50,,,\r\n"
                            "2027-01-01T00:00:00Z,ann,tallykeep,open,6,Bob,C,7,,,,\r\n"
                            "2027-01-15T12:00:00Z,ann,tallykeep,edit,5,Ann B,S,140,,Ann,S,150\r\n"
                            "2027-01-31T23:59:59Z,ann,tallykeep,withdraw,5,Ann B,S,110,30,,,\r\n"
                            "2027-02-01T00:00:00Z,ann,tallykeep,close,5,Ann B,S,110,,,,\r\n"
                            "2027-02-02T10:00:00Z,ann,tallykeep-alt,import,5,Ann,S,20,,,,\r\n";

// The rows as they show in UTC.
const std::string OPEN = row("2026-12-31 23:59:59", "open", "Ann", "", "100");
const std::string DEPOSIT = row("2027-01-01 00:00:00", "deposit", "Ann", "50", "150");
const std::string EDIT = row("2027-01-15 12:00:00", "edit", "Ann B", "", "140",
                             "name 'Ann' -> 'Ann B'; balance 150 -> 140");
const std::string WITHDRAW = row("2027-01-31 23:59:59", "withdraw", "Ann B", "30", "110");
const std::string CLOSE = row("2027-02-01 00:00:00", "close", "Ann B", "", "110");
const std::string IMPORT = row("2027-02-02 10:00:00", "import", "Ann", "", "20");

TEST(Statement, ShowsThePeriodsRowsAndSumsItUp) {
    struct Case {
        std::vector<std::string> arguments;
        std::string timeZone;
        std::string out;
    };
    const Case cases[] = {
        // Both bounds whole days: the first second of the first, the last of the last.
        // An edit's new balance is a correction, neither paid in nor taken out.
        {{"--history", "5", "--since", "2027-01-01", "--until", "2027-01-31"},
         "TZ=UTC",
         HEADING + DEPOSIT + EDIT + WITHDRAW + summary("100", "50", "30", "110")},
        // The modifiers before their job, and with '='.
        {{"--since=2027-01-01", "--until=2027-01-31", "--history=5"},
         "TZ=UTC",
         HEADING + DEPOSIT + EDIT + WITHDRAW + summary("100", "50", "30", "110")},
        // Only a start: a close pays its balance out and leaves nothing; an import
        // brings its balance in.
        {{"--history", "5", "--since", "2027-02-01"},
         "TZ=UTC",
         HEADING + CLOSE + IMPORT + summary("110", "20", "110", "20")},
        // Only an end, from the account's first row: there was nothing before it.
        {{"--history", "5", "--until", "2026-12-31"},
         "TZ=UTC",
         HEADING + OPEN + summary("none", "100", "0", "100")},
        // One day.
        {{"--history", "5", "--since", "2027-02-01", "--until", "2027-02-01"},
         "TZ=UTC",
         HEADING + CLOSE + summary("110", "0", "110", "0")},
        // No row in the period: the balance stays what it was, or there is none.
        {{"--history", "5", "--since", "2027-03-01"},
         "TZ=UTC",
         HEADING + summary("20", "0", "0", "20")},
        {{"--history", "5", "--until", "2026-12-30"},
         "TZ=UTC",
         HEADING + summary("none", "0", "0", "none")},
        {{"--history", "7", "--since", "2027-01-01"},
         "TZ=UTC",
         HEADING + summary("none", "0", "0", "none")},
        // Nine hours east of UTC a local day begins at 15:00 UTC the day before.
        {{"--history", "5", "--since", "2027-01-01", "--until", "2027-01-01"},
         "TZ=XYZ-9",
         HEADING + row("2027-01-01 08:59:59", "open", "Ann", "", "100") +
             row("2027-01-01 09:00:00", "deposit", "Ann", "50", "150") +
             summary("none", "150", "0", "150")},
        {{"--history", "5", "--since", "2027-02-01", "--until", "2027-02-01"},
         "TZ=XYZ-9",
         HEADING + row("2027-02-01 08:59:59", "withdraw", "Ann B", "30", "110") +
             row("2027-02-01 09:00:00", "close", "Ann B", "", "110") +
             summary("140", "0", "140", "0")},
    };
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann", 'S', 20) + storedRecord(6, "Bob", 'C', 7));
    dir.writeFile("account.log", JOURNAL);
    for (const Case& c : cases) {
        std::string trace = c.timeZone;
        for (const std::string& argument : c.arguments) trace += " " + argument;
        SCOPED_TRACE(trace);
        RunOptions options;
        options.arguments = c.arguments;
        options.environment = {c.timeZone};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
    EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 20) + storedRecord(6, "Bob", 'C', 7));
}

// A leap day is a day; any other text is not, nor is a period that ends before it begins.
TEST(Statement, AWrongPeriodIsRefusedWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string complaint;
    };
    const Case cases[] = {
        {{"--since", "2027-01-01"}, "option '--since' needs --history NUMBER"},
        {{"--until=2027-01-01", "--history"}, "option '--until' needs --history NUMBER"},
        {{"--check", "--since", "2027-01-01"}, "option '--since' needs --history NUMBER"},
        {{"--history", "5", "--since"}, "option '--since' requires an argument"},
        {{"--history", "5", "--since", "2027-13-01"}, "invalid date '2027-13-01'"},
        {{"--history", "5", "--since", "2027-02-29"}, "invalid date '2027-02-29'"},
        {{"--history", "5", "--until", "2100-02-29"}, "invalid date '2100-02-29'"},
        {{"--history", "5", "--until", "2027-04-31"}, "invalid date '2027-04-31'"},
        {{"--history", "5", "--until", "2027-00-10"}, "invalid date '2027-00-10'"},
        {{"--history", "5", "--until", "2027-01-00"}, "invalid date '2027-01-00'"},
        {{"--history", "5", "--until", "2027-1-01"}, "invalid date '2027-1-01'"},
        {{"--history", "5", "--until", "2027-01-01x"}, "invalid date '2027-01-01x'"},
        {{"--history", "5", "--until", "+027-01-01"}, "invalid date '+027-01-01'"},
        {{"--history", "5", "--until="}, "invalid date ''"},
        {{"--history", "5", "--since", "2027-01-02", "--until", "2027-01-01"},
         "option '--since' names a day after that of '--until'"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        dir.writeFile("account.log", JOURNAL);
        RunOptions options;
        options.arguments = c.arguments;
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.err,
                  "tallykeep: " + c.complaint + "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_EQ(run.out, "") << c.complaint;
        EXPECT_EQ(run.exitStatus, 2) << c.complaint;
        EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 100));
        EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
    }
}

// A leap day in a leap year, and the oldest and newest days there are, are days.
TEST(Statement, TakesEveryDayOfTheCalendar) {
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann", 'S', 20));
    dir.writeFile("account.log", JOURNAL);
    for (const char* day : {"2028-02-29", "2000-02-29", "0001-01-01", "9999-12-31"}) {
        SCOPED_TRACE(day);
        RunOptions options;
        options.arguments = {"--history", "5", "--since", day, "--until", "9999-12-31"};
        options.environment = {"TZ=UTC"};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(run.out.starts_with(HEADING));
        EXPECT_TRUE(run.out.ends_with("\nBalance after: 20\n")) << run.out;
    }
}

}  // namespace
