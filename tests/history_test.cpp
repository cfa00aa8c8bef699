// --history: the journal as a statement, and --check's judgement of the journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/history_rows.h"
#include "tests/support/interactive_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

const std::string& HEADER = JOURNAL_HEADER;
const std::string& HEADING = HISTORY_HEADING;

// Leaves out the change for the operations that have none. Only an edit carries the earlier name,
// type and balance that the last column is made from.
std::string row(const std::string& time, const std::string& user, const std::string& operation,
                const std::string& number, const std::string& name, const std::string& amount,
                const std::string& balance, const std::string& change = "") {
    return historyRow(time, user, operation, number, name, amount, balance, change);
}

// As long as a stored name may be, so it fills the 49 columns of the name in a piped statement
// without padding or a cut.
const std::string NAME49(49, 'n');
// Twelve fields: time, user, program, operation, number, name, type, balance and amount, then the
// name, type and balance from before an edit. An open has no amount and no earlier values, so its
// last four fields are empty. The tests also put this line behind a spoiled one, to show that
// reading goes on.
const std::string OPEN_LINE = "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n";
// Account 5 goes from 100 to -50 with the deposit of -150, is edited to 7 and closed at 7. The
// account between its lines has the lowest 32-bit number and balance, eleven characters each, so
// the number and balance columns are filled to their width. The quoted name holds a comma and
// doubled quotes, which the reader has to undo.
const std::string JOURNAL =
    HEADER + OPEN_LINE + "2026-03-01T09:05:00Z,bob,tallykeep-alt,open,-2147483648," + NAME49 +
    ",C,-2147483648,,,,\r\n"
    "2026-03-01T10:00:00Z,ann,tallykeep,deposit,5,Ann,S,-50,-150,,,\r\n"
    "2026-03-01T11:00:00Z,1001,tallykeep,edit,5,\"Ann, \"\"B\"\"\",C,7,,Ann,S,-50\r\n"
    "2026-03-01T12:00:00Z,ann,tallykeep,withdraw,-2147483648," +
    NAME49 +
    ",C,-2147483648,0,,,\r\n"
    "2026-03-02T23:30:00Z,ann,tallykeep,close,5,'=x,C,7,,,,\r\n";

const std::string ROW_OPEN = row("2026-03-01 09:00:00", "ann", "open", "5", "Ann", "", "100");
// The line was written by tallykeep-alt, yet the row is laid out like the others: the statement
// has no column for the program.
const std::string ROW_LONG = row("2026-03-01 09:05:00", "bob", "open", "-2147483648", NAME49, "",
                                 "-2147483648");
// The amount is shown with its sign and the balance is the one after the operation: 100 with -150
// added gives -50.
const std::string ROW_DEPOSIT = row("2026-03-01 10:00:00", "ann", "deposit", "5", "Ann", "-150",
                                    "-50");
// The name, type and balance columns hold the values after the edit. The change column sets the
// earlier ones beside them, here all three because all three differ. The amount stays blank, as
// its field is empty.
const std::string ROW_EDIT = row("2026-03-01 11:00:00", "1001", "edit", "5", "Ann, \"B\"", "", "7",
                                 "name 'Ann' -> 'Ann, \"B\"'; type S -> C; balance -50 -> 7");
// An amount of 0 is printed as 0, unlike the empty amount field of an open, an edit or a close,
// which leaves the column blank.
const std::string ROW_WITHDRAW = row("2026-03-01 12:00:00", "ann", "withdraw", "-2147483648",
                                     NAME49, "0", "-2147483648");
// The journal holds this name as '=x, and the statement shows it without the leading quote mark.
const std::string ROW_CLOSE = row("2026-03-02 23:30:00", "ann", "close", "5", "=x", "", "7");

// The exit status tells three outcomes apart. It is 0 when the lines asked for could be shown,
// also when there are none; 1 when the journal is missing or a line had to be reported; and 2 when
// the arguments are refused, in which case not even the heading is printed. A bad line costs only
// its own row: the good lines after it still appear, and the complaint goes to standard error.
TEST(History, ShowsTheJournalAsAnAlignedStatement) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // With nullopt no account.log is written, which differs from a journal that has no lines
        // for the account.
        std::optional<std::string> journal;
        std::string out;
        std::string err;
        int status;
        // Rows show local time, so the zone must be fixed for the expected text to hold on any
        // machine. A POSIX zone string counts its offset westwards: XST-2 is two hours ahead of
        // UTC, and 23:30 on 2 March becomes 01:30 on 3 March.
        std::string timeZone = "TZ=UTC";
    };
    const Case cases[] = {
        {"every line",
         {"--history"},
         JOURNAL,
         HEADING + ROW_OPEN + ROW_LONG + ROW_DEPOSIT + ROW_EDIT + ROW_WITHDRAW + ROW_CLOSE,
         "",
         0},
        {"one account among others",
         {"--history", "5"},
         JOURNAL,
         HEADING + ROW_OPEN + ROW_DEPOSIT + ROW_EDIT + ROW_CLOSE,
         "",
         0},
        {"the lowest number",
         {"--history", "-2147483648"},
         JOURNAL,
         HEADING + ROW_LONG + ROW_WITHDRAW,
         "",
         0},
        {"an account with no lines", {"--history", "77"}, JOURNAL, HEADING, "", 0},
        {"local time",
         {"--history", "5"},
         HEADER + "2026-03-02T23:30:00Z,ann,tallykeep,close,5,'=x,C,7,,,,\r\n",
         HEADING + row("2026-03-03 01:30:00", "ann", "close", "5", "=x", "", "7"),
         "",
         0,
         "TZ=XST-2"},
        {"a control byte in a name",
         {"--history"},
         HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5,\"a\x1b[2Jb\n\rc\",S,1,,,,\r\n",
         HEADING + row("2026-03-01 09:00:00", "ann", "open", "5", "a?[2Jb??c", "", "1"),
         "",
         0},
        {"no journal",
         {"--history"},
         std::nullopt,
         "",
         "tallykeep: account.log: No such file or directory\n",
         1},
        {"a malformed line",
         {"--history"},
         HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S\r\n" + OPEN_LINE,
         HEADING + ROW_OPEN,
         "tallykeep: account.log: line 2: not 12 or 15 fields\n",
         1},
        // A line is the bytes up to its CRLF: an unclosed quote spoils its own line alone.
        {"a line with an unclosed quote",
         {"--history"},
         HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5,\"Ann,S,1,,,,\r\n" + OPEN_LINE +
             OPEN_LINE.substr(0, 30),
         HEADING + ROW_OPEN,
         "tallykeep: account.log: line 2: not a CSV line with a CRLF end\n"
         "tallykeep: account.log: line 4: torn: the end of a cut-short write\n",
         1},
        {"a line longer than any the program writes",
         {"--history"},
         HEADER + std::string(100000, 'x') + "\r\n" + OPEN_LINE,
         HEADING + ROW_OPEN,
         "tallykeep: account.log: line 2: longer than any line the program writes\n",
         1},
        // The year 10000 in Tokyo does not fit the time column; second 60 is no time.
        {"a local time past the year 9999",
         {"--history"},
         HEADER + "9999-12-31T20:00:00Z,,,open,0,,,0,,,,\r\n" + OPEN_LINE,
         HEADING + row("2026-03-01 18:00:00", "ann", "open", "5", "Ann", "", "100"),
         "tallykeep: account.log: line 2: the local time is past the year 9999\n",
         1,
         "TZ=Asia/Tokyo"},
        {"the last second of the year 9999",
         {"--history"},
         HEADER + "9999-12-31T23:59:59Z,,,open,0,,,0,,,,\r\n",
         HEADING + row("9999-12-31 23:59:59", "", "open", "0", "", "", "0"),
         "",
         0},
        {"a second 60",
         {"--history"},
         HEADER + "9999-12-31T23:59:60Z,,,open,0,,,0,,,,\r\n" + OPEN_LINE,
         HEADING + ROW_OPEN,
         "tallykeep: account.log: line 2: the time is not YYYY-MM-DDTHH:MM:SSZ\n",
         1},
        {"a number that is no number",
         {"--history", "5x"},
         JOURNAL,
         "",
         "tallykeep: invalid account number '5x': not a whole number from -2147483648 to "
         "2147483647\nTry 'tallykeep --help' for more information.\n",
         2},
        {"a number past 32 bits",
         {"--history", "2147483648"},
         JOURNAL,
         "",
         "tallykeep: invalid account number '2147483648': not a whole number from -2147483648 "
         "to 2147483647\nTry 'tallykeep --help' for more information.\n",
         2},
        {"two numbers",
         {"--history", "5", "6"},
         JOURNAL,
         "",
         "tallykeep: extra operand '6'\nTry 'tallykeep --help' for more information.\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        // The register holds an account that none of the journals mention, so a row for it could
        // only have come from the store.
        const std::string store = storedRecord(1, "Someone", 'S', 1);
        dir.writeStore(store);
        if (c.journal) dir.writeFile("account.log", *c.journal);
        RunOptions options;
        options.arguments = c.arguments;
        options.environment = {c.timeZone};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(dir.store(), store);
        // Compares the optional itself: an existing journal must keep its bytes, bad lines and
        // torn end included, and a missing one must not have been created.
        EXPECT_EQ(dir.readFile("account.log"), c.journal);
    }
}

// The register is the same for each case: account 5 at 150 and account 6 at 9. The report lists
// bad lines first in file order, then disagreeing accounts by ascending number, then the count of
// lines. Account 6 is in none of the good lines, so it is always reported and the status is 1
// throughout.
TEST(CheckJournal, ReportsMalformedLinesATornEndAndAccountsThatDisagree) {
    // Leaves account 5 at 100 where the register has 150. Alone it therefore disagrees, and a
    // deposit of 50 after it brings the two together.
    const std::string line5 = "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n";
    // A record whose account a journal of lines never mentions: the journal is behind.
    const std::string never5 =
        "account 5: account.log never mentions it, the register has 'Ann', type S, balance 150\n";
    const std::string never6 =
        "account 6: account.log never mentions it, the register has 'Bo', type C, balance 9\n";
    struct Case {
        const char* what;
        std::string journal;
        std::string report;  // what follows the register's own summary
        int status;
    };
    const Case cases[] = {
        {"in agreement but for an account never journaled",
         HEADER + line5 + "2026-03-01T09:00:01Z,ann,tallykeep,deposit,5,Ann,S,150,50,,,\r\n",
         never6 + "account.log: 2 lines on 1 account\n", 1},
        {"a balance that disagrees", HEADER + line5,
         "account 5: account.log line 2 has 'Ann', type S, balance 100, the register has 'Ann', "
         "type S, balance 150\n" +
             never6 + "account.log: 1 line on 1 account\n",
         1},
        {"a close the register does not show",
         HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,close,5,Ann,S,150,,,,\r\n",
         "account 5: account.log line 2 closed it, but the register holds 'Ann', type S, balance "
         "150\n" +
             never6 + "account.log: 1 line on 1 account\n",
         1},
        {"an account the register lacks",
         HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,8,Eve,C,3,,,,\r\n",
         never5 + never6 +
             "account 8: account.log line 2 has 'Eve', type C, balance 3, the register has no "
             "such account\naccount.log: 1 line on 1 account\n",
         1},
        {"a closed account the register lacks",
         HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,close,8,Eve,C,3,,,,\r\n",
         never5 + never6 + "account.log: 1 line on 1 account\n", 1},
        {"malformed lines",
         HEADER + "2026-13-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,150,,,,\r\n" +
             "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,150,,,\r\n" +
             "2026-03-01T09:00:00Z,ann,tallykeep,deposit,5,Ann,S,150,,,,\r\n" +
             "2026-03-01T09:00:00Z,ann,tallykeep,open,5,\"Ann,S,150,,,,\r\n" +
             "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,150,,,,\n",
         "account.log line 2 is malformed: the time is not YYYY-MM-DDTHH:MM:SSZ\n"
         "account.log line 3 is malformed: not 12 or 15 fields\n"
         "account.log line 4 is malformed: the amount is not a 32-bit whole number\n"
         "account.log line 5 is malformed: not a CSV line with a CRLF end\n"
         "account.log line 6 is torn: 56 bytes after the last whole line\n" +
             never5 + never6 + "account.log: 4 lines on 0 accounts\n",
         1},
        {"a line with an unclosed quote, then a torn one",
         HEADER + line5 + "2026-03-01T09:00:00Z,ann,tallykeep,open,6,\"Bo,C,9,,,,\r\n" +
             std::string(20000, '\0'),
         "account.log line 3 is malformed: not a CSV line with a CRLF end\n"
         "account.log line 4 is torn: 20000 bytes after the last whole line\n"
         "account 5: account.log line 2 has 'Ann', type S, balance 100, the register has 'Ann', "
         "type S, balance 150\n" +
             never6 + "account.log: 2 lines on 1 account\n",
         1},
        {"a torn tail longer than a block", HEADER + line5 + std::string(100000, 'x'),
         "account.log line 3 is torn: 100000 bytes after the last whole line\n"
         "account 5: account.log line 2 has 'Ann', type S, balance 100, the register has 'Ann', "
         "type S, balance 150\n" +
             never6 + "account.log: 1 line on 1 account\n",
         1},
        {"a torn last line", HEADER + line5 + line5.substr(0, 30),
         "account.log line 3 is torn: 30 bytes after the last whole line\n"
         "account 5: account.log line 2 has 'Ann', type S, balance 100, the register has 'Ann', "
         "type S, balance 150\n" +
             never6 + "account.log: 1 line on 1 account\n",
         1},
        {"no header", line5,
         "account.log line 1 is not the journal's header\n" + never5 + never6 +
             "account.log: 0 lines on 0 accounts\n",
         1},
    };
    // The balances add up to the 159 of the summary line: 150 + 9.
    const std::string store = storedRecord(5, "Ann", 'S', 150) + storedRecord(6, "Bo", 'C', 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(store);
        dir.writeFile("account.log", c.journal);
        RunOptions options;
        options.arguments = {"--check"};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, "2 records, total balance 159\n" + c.report);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, c.status);
    }
}

TEST(History, AStalledStatementKeepsNoChangeOut) {
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann", 'S', 100));
    std::string journal = HEADER;
    // Far more rows than a pipe holds, so the statement stays unfinished.
    for (int i = 0; i < 5000; ++i) journal += OPEN_LINE;
    dir.writeFile("account.log", journal);
    // The heading's arrival shows that the statement is under way before the deposit starts. Its
    // output is only collected to the end by finish(), after the deposit has been checked.
    InteractiveRun statement(mainProgram(), dir.path(), {"--history"});
    ASSERT_TRUE(statement.waitFor(HEADING));

    // Adds 5 to account 5 through the other program, 100 to 105. This run has to end while the
    // statement is still unfinished, so a change that waited for the reader to end could not pass
    // here.
    const RunResult deposit = dir.run(altProgram(), "2\n5\n5\n\n8\n\n");
    EXPECT_NE(deposit.out.find(screen::UPDATED + MENU), std::string::npos);
    EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 105));
    const auto after = dir.readFile("account.log");
    ASSERT_TRUE(after);
    // Only growth is checked, because the appended line carries the time of the run.
    EXPECT_GT(after->size(), journal.size());

    // Every line the journal held is shown, the one appended meanwhile perhaps too.
    const RunResult shown = statement.finish();
    EXPECT_EQ(shown.exitStatus, 0);
    // Compares just the heading and the first 5000 rows, so a row for the deposit may follow or
    // not. Output that stops early gives a shorter string and fails.
    EXPECT_EQ(
        shown.out.substr(0, HEADING.size() + 5000 * ROW_OPEN.size()), HEADING + [] {
            std::string rows;
            for (int i = 0; i < 5000; ++i) rows += ROW_OPEN;
            return rows;
        }());
}

// The accounts next to the one asked for, by value and by their digits, with lines both
// plain (told apart by their number alone) and quoted (read whole), and numbers of the
// neighbours in the other columns too: only the account's own rows are shown.
TEST(History, OneAccountLeavesItsNeighboursOut) {
    // Accounts 50 and 15 share the digit 5, -5 differs by its sign alone, and accounts 4 and 6
    // have 5 as a balance or an amount. A search for the digit anywhere but in the whole number
    // field would let one of them in.
    const std::string lines[] = {
        "2026-03-01T09:01:00Z,ann,tallykeep,open,4,Four,S,5,,,,\r\n",
        "2026-03-01T09:02:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n",
        "2026-03-01T09:03:00Z,ann,tallykeep,open,6,\"Six, Ltd\",C,5,,,,\r\n",
        "2026-03-01T09:04:00Z,ann,tallykeep,open,50,Fifty,C,50,,,,\r\n",
        "2026-03-01T09:05:00Z,ann,tallykeep,open,15,Fifteen,S,15,,,,\r\n",
        "2026-03-01T09:06:00Z,ann,tallykeep,open,-5,Minus,C,0,,,,\r\n",
        "2026-03-01T09:07:00Z,ann,tallykeep,deposit,6,Six,C,10,5,,,\r\n",
        "2026-03-01T09:08:00Z,ann,tallykeep,deposit,5,Ann,S,105,5,,,\r\n",
        "2026-03-01T09:09:00Z,ann,tallykeep,deposit,4,\"Four, Co\",S,10,5,,,\r\n",
        "2026-03-01T09:10:00Z,ann,tallykeep,edit,5,\"Ann, B\",S,105,,Ann,S,105\r\n",
        "2026-03-01T09:11:00Z,ann,tallykeep,close,6,Six,C,10,,,,\r\n",
    };
    std::string journal = HEADER;
    for (const std::string& line : lines) journal += line;
    // Accounts 5 and 4 each have plain and quoted lines, so both ways of reading must find them.
    // Each row shows the name its own line holds: account 4 is Four, then Four, Co. The edit of
    // account 5 keeps type S and balance 105, so its change names only the name.
    const struct {
        const char* number;
        std::string out;
    } cases[] = {
        {"5", HEADING + row("2026-03-01 09:02:00", "ann", "open", "5", "Ann", "", "100") +
                  row("2026-03-01 09:08:00", "ann", "deposit", "5", "Ann", "5", "105") +
                  row("2026-03-01 09:10:00", "ann", "edit", "5", "Ann, B", "", "105",
                      "name 'Ann' -> 'Ann, B'")},
        {"4", HEADING + row("2026-03-01 09:01:00", "ann", "open", "4", "Four", "", "5") +
                  row("2026-03-01 09:09:00", "ann", "deposit", "4", "Four, Co", "5", "10")},
        {"50", HEADING + row("2026-03-01 09:04:00", "ann", "open", "50", "Fifty", "", "50")},
        {"-5", HEADING + row("2026-03-01 09:06:00", "ann", "open", "-5", "Minus", "", "0")},
    };
    // One directory serves all the runs, since a statement only reads. The journal is therefore
    // compared once, after the last of them.
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann, B", 'S', 105));
    dir.writeFile("account.log", journal);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        RunOptions options;
        options.arguments = {"--history", c.number};
        options.environment = {"TZ=UTC"};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_EQ(dir.readFile("account.log"), journal);
}

}  // namespace
