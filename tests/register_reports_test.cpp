// --export-csv and --check: read-only reports on the register, run from the command line.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/interactive_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

// This is the row that starts each successful export, whatever the store holds. Its line ends in
// CRLF like the data rows, so an expected output is this string followed by the rows.
const std::string CSV_HEADER = "number,name,type,balance\r\n";

// Runs the program once in the given directory with a single argument and empty input, so a report
// has to finish without asking for anything. The third parameter lets a test run the other program
// against the same directory.
RunResult runOption(const ProgramDir& dir, const std::string& option,
                    const std::string& program = mainProgram()) {
    RunOptions options;
    options.arguments = {option};
    return dir.run(program, "", options);
}

// Puts all the cases in one store and compares the whole output, so the test also covers the order
// of the rows and that nothing stands between them.
TEST(ExportCsv, AwkwardNamesAndTypesComeOutAsSafeRfc4180Fields) {
    struct Case {
        std::int32_t no;
        std::string name;
        char type;
        std::int32_t balance;
        // The expected row without its line end; the loop below adds the CRLF.
        std::string row;
    };
    // These two lengths straddle the edge of the name field. 49 characters leave room for a
    // terminator, while 50 fill the field and leave none, so the export has to stop at the field's
    // end by itself and not run on into the 'Z' bytes.
    const std::string name49(49, 'a');
    const std::string name50(50, 'b');
    // A comma, a quote, a CR or an LF puts a field in quotes, with inner quotes doubled. A name or
    // type that starts with =, +, - or @ first gets an apostrophe, which ends up inside the
    // quotes: =HYPERLINK("x","y") becomes "'=HYPERLINK(""x"",""y"")". A later = does not count, as
    // in " =not first", and the numeric columns are left alone, so -19 and -250 keep their bare
    // minus. A zero type byte gives an empty field, and bytes that are not valid UTF-8 pass
    // through unchanged.
    const Case cases[] = {
        {7, "Ann", 'S', 150, "7,Ann,S,150"},
        {1, "Smith, John", 'C', 0, "1,\"Smith, John\",C,0"},
        {2, "The \"Boss\"", 'C', 5, "2,\"The \"\"Boss\"\"\",C,5"},
        {3, "two\r\nlines", 'S', 1, "3,\"two\r\nlines\",S,1"},
        {4, "line\nfeed", 'S', 1, "4,\"line\nfeed\",S,1"},
        {5, "carriage\rreturn", 'S', 1, "5,\"carriage\rreturn\",S,1"},
        {6, "=SUM(A1:A9)", 'S', 1, "6,'=SUM(A1:A9),S,1"},
        {8, "+44 20", 'S', 1, "8,'+44 20,S,1"},
        {9, "-2+3", 'S', 1, "9,'-2+3,S,1"},
        {10, "@cmd", 'S', 1, "10,'@cmd,S,1"},
        {11, "=HYPERLINK(\"x\",\"y\")", 'S', 1, "11,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",S,1"},
        {12, " =not first", 'S', 1, "12, =not first,S,1"},
        {13, "it's", 'S', 1, "13,it's,S,1"},
        {14, "", 'S', 1, "14,,S,1"},
        {15, name49, 'C', 1, "15," + name49 + ",C,1"},
        {16, name50, 'C', 1, "16," + name50 + ",C,1"},
        {17, "Zo\xC3\xAB \xC3\x98ster \xE5\x8C\x97", 'S', 1,
         "17,Zo\xC3\xAB \xC3\x98ster \xE5\x8C\x97,S,1"},
        {18, "\xFF\xFE raw", 'S', 1, "18,\xFF\xFE raw,S,1"},
        {-19, "Negative", 'S', -250, "-19,Negative,S,-250"},
        {std::numeric_limits<std::int32_t>::min(), "Extremes", 'C',
         std::numeric_limits<std::int32_t>::max(), "-2147483648,Extremes,C,2147483647"},
        {20, "No type", '\0', 1, "20,No type,,1"},
        {21, "Formula type", '=', 1, "21,Formula type,'=,1"},
        {22, "Comma type", ',', 1, "22,Comma type,\",\",1"},
        {23, "Quote type", '"', 1, "23,Quote type,\"\"\"\",1"},
        {24, "Newline type", '\n', 1, "24,Newline type,\"\n\",1"},
        {25, "Lower type", 'c', 1, "25,Lower type,c,1"},
    };
    std::string store;
    std::string expected = CSV_HEADER;
    for (const Case& c : cases) {
        // Gap bytes and the bytes after a terminator must never leak into a field.
        store += storedRecord(c.no, c.name, c.type, c.balance, 'Z');
        expected += c.row + "\r\n";
    }
    ProgramDir dir;
    dir.writeStore(store);
    const RunResult run = runOption(dir, "--export-csv");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    // The export must leave the register as it was, byte for byte, including the filler.
    EXPECT_EQ(dir.store(), store);
}

// What a reader of the export does with one field: RFC 4180's quotes come off, then one
// apostrophe comes off a field that, after its apostrophes, starts like a formula.
std::string unguardField(std::string field) {
    // The size test keeps a field that is one lone quote from being taken for both the opening and
    // the closing quote.
    if (field.size() >= 2 && field.front() == '"') {
        std::string text;
        // Starts after the opening quote and stops before the closing one. On a doubled quote the
        // index moves to the second of the pair, and that one is kept. This relies on a
        // well-formed field, in which inner quotes come in pairs.
        for (std::size_t i = 1; i + 1 < field.size(); ++i) {
            if (field[i] == '"') ++i;  // a doubled quote
            text.push_back(field[i]);
        }
        field = text;
    }
    // Looks past all leading apostrophes to the first other character. For "''+""quoted""" the
    // quotes come off to give ''+"quoted", the search stops at index 2 on the plus, and one
    // apostrophe goes, leaving '+"quoted". A field with no leading apostrophe gives 0, and an
    // empty one or one made of apostrophes gives npos; these stay as they are.
    const std::size_t first = field.find_first_not_of('\'');
    if (first != 0 && first != std::string::npos &&
        std::string("=+-@\t\r").find(field[first]) != std::string::npos) {
        field.erase(0, 1);
    }
    return field;
}

// Checks the guard from both sides: the program must write the fields in the table, and
// unguardField must turn the same fields back into the stored text.
TEST(ExportCsv, EveryFormulaStartIsGuardedAndTheGuardCanBeUndone) {
    struct Case {
        std::string name;
        char type;
        std::string nameField;
        std::string typeField;
    };
    // A name that already has apostrophes before a formula character gets one more. If
    // '=SUM(A1:A9) were written unchanged, a reader would strip its apostrophe and get
    // =SUM(A1:A9), a different name. 'plain and '' need no guard, since no formula character
    // follows. Tab and CR count as formula starts too, but of the two only CR also needs quotes.
    // Other control characters, such as ESC and BEL, are exported as they are.
    const Case cases[] = {
        {"'=SUM(A1:A9)", 'S', "''=SUM(A1:A9)", "S"},
        {"''@cmd", 'S', "'''@cmd", "S"},
        {"'-1", '\t', "''-1", "'\t"},
        {"\tTab first", '\r', "'\tTab first", "\"'\r\""},
        {"\rCR first", '\'', "\"'\rCR first\"", "'"},
        {"'+\"quoted\"", 'S', "\"''+\"\"quoted\"\"\"", "S"},
        {"'plain", 'S', "'plain", "S"},
        {"''", 'S', "''", "S"},
        {"Esc\x1b[2J \xC2\x9B bell\a", 'C', "Esc\x1b[2J \xC2\x9B bell\a", "C"},
    };
    std::string store;
    std::string expected = CSV_HEADER;
    for (const Case& c : cases) {
        // Number and balance are the same in every record, because just the name and type matter
        // here. Repeated account numbers do not stop an export.
        store += storedRecord(1, c.name, c.type, 2);
        expected += "1," + c.nameField + "," + c.typeField + ",2\r\n";
        // Tests the table itself before the program is run, so an expected field that could not be
        // undone fails here even if the program writes the same thing.
        EXPECT_EQ(unguardField(c.nameField), c.name);
        EXPECT_EQ(unguardField(c.typeField), std::string(1, c.type));
    }
    ProgramDir dir;
    dir.writeStore(store);
    const RunResult run = runOption(dir, "--export-csv");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(ExportCsv, AnEmptyStoreGivesTheHeaderAlone) {
    ProgramDir dir;
    // An existing file of zero bytes is a valid register with no records, so the status is 0. A
    // missing file is refused with status 1, as the Reports tests show.
    dir.writeStore("");
    const RunResult run = runOption(dir, "--export-csv");
    EXPECT_EQ(run.out, CSV_HEADER);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(ExportCsv, ATornTailIsNotARecord) {
    ProgramDir dir;
    const std::string store = storedRecord(1, "Ann", 'S', 10) + storedRecord(2, "Bob", 'C', 20);
    // Ten bytes are less than a 64-byte record. The export leaves them out without a message and
    // still ends with status 0, whereas --check reports such a tail and ends with status 1.
    dir.writeStore(store + std::string(10, 'x'));
    const RunResult run = runOption(dir, "--export-csv");
    EXPECT_EQ(run.out, CSV_HEADER + "1,Ann,S,10\r\n2,Bob,C,20\r\n");
    EXPECT_EQ(run.exitStatus, 0);
    // The torn bytes must still be there afterwards: a report does not trim the store.
    EXPECT_EQ(dir.store(), store + std::string(10, 'x'));
}

TEST(ExportCsv, ManyRecordsCrossTheReadAndWriteBlocks) {
    ProgramDir dir;
    std::string store;
    std::string expected = CSV_HEADER;
    // 5000 records make 320,000 bytes of store. The numbers run from one to four digits, so the
    // rows differ in length and block edges fall at different places within them. A row lost,
    // doubled or cut at an edge would break the exact comparison.
    for (std::int32_t no = 0; no < 5000; ++no) {
        const std::string name = "Holder " + std::to_string(no);
        store += storedRecord(no, name, 'S', no * 3);
        expected += std::to_string(no) + "," + name + ",S," + std::to_string(no * 3) + "\r\n";
    }
    dir.writeStore(store);
    const RunResult run = runOption(dir, "--export-csv");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 0);
}

// An export whose reader has stopped reading holds no lock while it waits to write.
TEST(ExportCsv, AStalledExportKeepsNoChangeOut) {
    ProgramDir dir;
    std::string store;
    std::string expected = CSV_HEADER;
    // Far more rows than a pipe and an output block hold, so the export stays unfinished.
    for (std::int32_t no = 1; no <= 30000; ++no) {
        store += storedRecord(no, "Holder", 'S', no);
        expected += std::to_string(no) + ",Holder,S," + std::to_string(no) + "\r\n";
    }
    dir.writeStore(store);
    InteractiveRun exporter(mainProgram(), dir.path(), {"--export-csv"});
    // Makes sure the export has started writing before the deposit runs. This is an ASSERT because
    // the rest of the test means nothing without an export in progress.
    ASSERT_TRUE(exporter.waitFor(CSV_HEADER));

    using namespace screen;
    // The input deposits 5 into account 7 with the other program and then quits. Reaching UPDATED
    // is the proof: if the export still held its lock on the store, the deposit could not go
    // through.
    EXPECT_EQ(
        dir.run(altProgram(), "2\n7\n5\n\n8\n\n").out,
        MENU + ACCOUNT_PROMPT + details(7, "Holder", 'S', 7) + DEPOSIT + UPDATED + MENU + CREDITS);
    std::string after = store;
    // Accounts are numbered from 1, so account 7 is the record at index 6 and starts at byte 6 *
    // 64 = 384. Its balance goes from 7 to 7 + 5 = 12, and all other bytes must be unchanged.
    after.replace(6 * 64, 64, storedRecord(7, "Holder", 'S', 12));
    // Compared without printing: a failure would print two megabytes of records.
    EXPECT_TRUE(dir.store() == after) << "the deposit did not reach the register";

    // Account 7 was in the first block the export read, before the deposit.
    const RunResult exported = exporter.finish();
    // The row for account 7 still shows the balance 7, although the store now holds 12. The
    // unfinished export goes on to its last row undisturbed by the change.
    EXPECT_EQ(exported.out, expected);
    EXPECT_EQ(exported.exitStatus, 0);
}

// Both reports refuse a store they cannot read in the same words.
TEST(Reports, AStoreThatCannotBeReadIsStatusOne) {
    // Both options go through the same cases, and the option is added to each message so that a
    // failure tells which one it was.
    for (const char* option : {"--export-csv", "--check"}) {
        ProgramDir missing;
        RunResult run = runOption(missing, option);
        EXPECT_EQ(run.err,
                  "tallykeep: no register here yet: open an account, or name one with -f\n")
            << option;
        EXPECT_EQ(run.out, "") << option;
        EXPECT_EQ(run.exitStatus, 1) << option;
        // A report must not create the register it failed to find.
        EXPECT_FALSE(missing.exists("account.dat"));

        // The same refusal from the other program differs just in the program name at the start of
        // the message.
        run = runOption(missing, option, altProgram());
        EXPECT_EQ(run.err,
                  "tallykeep-alt: no register here yet: open an account, or name one with -f\n")
            << option;

        // A directory opens, but reading it fails: the report must not pass for complete.
        ProgramDir directory;
        std::filesystem::create_directory(directory.path() / "account.dat");
        run = runOption(directory, option);
        EXPECT_EQ(run.err, "tallykeep: account.dat: Is a directory\n") << option;
        EXPECT_EQ(run.exitStatus, 1) << option;
    }
}

TEST(Reports, AStoreLockedByAChangingCopyIsBusy) {
    for (const char* option : {"--export-csv", "--check"}) {
        ProgramDir dir;
        dir.writeStore(storedRecord(1, "Ann", 'S', 100));
        // What a copy of the program in the middle of a deposit holds on the store.
        const int fd = ::open((dir.path() / "account.dat").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The lock belongs to this open of the file, so it conflicts with the lock the program
        // asks for through its own open. It has to be held for the whole run and goes when the
        // descriptor is closed after it.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const RunResult run = runOption(dir, option);
        ::close(fd);
        EXPECT_EQ(run.err,
                  "tallykeep: account.dat: the register is in use by another copy of the program\n")
            << option;
        // Not even the CSV header may come out, so the lock must be had before anything is
        // written.
        EXPECT_EQ(run.out, "") << option;
        EXPECT_EQ(run.exitStatus, 1) << option;
    }
}

TEST(Check, ASoundStoreGivesItsSummaryAndStatusZero) {
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', -30));
    const RunResult run = runOption(dir, "--check");
    EXPECT_EQ(run.out, "2 records, total balance 70\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(Check, TheSummaryCountsAndAddsWithoutOverflow) {
    struct Case {
        std::string store;
        std::string out;
    };
    // Two balances at either limit of 32 bits add up to more than 32 bits can hold: 2 * 2147483647
    // = 4294967294 and 2 * -2147483648 = -4294967296. The total therefore has to be kept in a
    // wider type. The first two cases cover the empty store and the singular "1 record".
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {"", "0 records, total balance 0\n"},
        {storedRecord(1, "Ann", 'C', 5), "1 record, total balance 5\n"},
        {storedRecord(1, "Ann", 'C', max) + storedRecord(2, "Bob", 'S', max),
         "2 records, total balance 4294967294\n"},
        {storedRecord(1, "Ann", 'C', min) + storedRecord(2, "Bob", 'S', min),
         "2 records, total balance -4294967296\n"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(c.store);
        const RunResult run = runOption(dir, "--check");
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(Check, OddRecordsAreReportedButAllowed) {
    ProgramDir dir;
    // Record n starts at byte (n - 1) * 64, which gives the offsets in the report. Findings come
    // in store order, with the name before the type within a record. Repeated numbers follow in
    // ascending order, so -1 comes before 5 although 5 appears first in the store. A printable
    // type is shown in quotes and an unprintable one in hex, so that a newline cannot break the
    // report's line.
    const std::string store = storedRecord(5, "Ann", 'S', 10) +
                              storedRecord(6, std::string(50, 'b'), 'C', 20, 'Z') +
                              storedRecord(5, "Ann again", 'x', 30) +
                              storedRecord(-1, "Odd", '\0', 40) +
                              storedRecord(5, "Ann thrice", '\n', 50) +
                              storedRecord(-1, std::string(50, 'c'), '?', 60);
    dir.writeStore(store);
    const RunResult run = runOption(dir, "--check");
    EXPECT_EQ(run.out,
              "record 2 at byte 64 (account 6): the name has no terminator\n"
              "record 3 at byte 128 (account 5): the type 'x' is neither C nor S\n"
              "record 4 at byte 192 (account -1): the type byte 0x00 is neither C nor S\n"
              "record 5 at byte 256 (account 5): the type byte 0x0A is neither C nor S\n"
              "record 6 at byte 320 (account -1): the name has no terminator\n"
              "record 6 at byte 320 (account -1): the type '?' is neither C nor S\n"
              "account number -1 is on 2 records\n"
              "account number 5 is on 3 records\n"
              "6 records, total balance 210\n");
    EXPECT_EQ(run.err, "");
    // Oddities like these are told but do not count as damage, so a script that looks at the
    // status sees success.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.store(), store);
}

TEST(Check, NamesWithControlCharactersAreReportedButAllowed) {
    ProgramDir dir;
    // ESC, tab, DEL, the byte 0x01 and the C1 character U+009B, stored as C2 9B, are all control
    // characters. Record 5 is the counterexample: its C2 A0 is a no-break space, just past the C1
    // range, so it must not be reported. Record 7 fills all 50 bytes and has its control character
    // in the last one, so the scan must reach the end of the field, and both findings are given.
    const std::string store = storedRecord(1, "Ann", 'S', 1) +
                              storedRecord(2, "Esc\x1b[2J", 'S', 1) +
                              storedRecord(3, "Tab\tName", 'S', 1) +
                              storedRecord(4, "C1 \xC2\x9B", 'S', 1) +
                              storedRecord(5, "Zo\xC3\xAB \xC2\xA0", 'S', 1) +
                              storedRecord(6, "Del\x7f", 'x', 1) +
                              storedRecord(7, std::string(49, 'n') + "\x01", 'S', 1);
    dir.writeStore(store);
    const RunResult run = runOption(dir, "--check");
    EXPECT_EQ(run.out,
              "record 2 at byte 64 (account 2): the name holds a control character\n"
              "record 3 at byte 128 (account 3): the name holds a control character\n"
              "record 4 at byte 192 (account 4): the name holds a control character\n"
              "record 6 at byte 320 (account 6): the name holds a control character\n"
              "record 6 at byte 320 (account 6): the type 'x' is neither C nor S\n"
              "record 7 at byte 384 (account 7): the name has no terminator\n"
              "record 7 at byte 384 (account 7): the name holds a control character\n"
              "7 records, total balance 7\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.store(), store);
}

TEST(Check, ATornTailIsReportedWithItsLengthAndFails) {
    // 1 and 63 are the shortest and longest tails that are not a whole record; one byte more would
    // make a second record. The torn bytes are left out of the count and the total.
    for (const std::size_t tail : {1U, 10U, 63U}) {
        ProgramDir dir;
        const std::string store = storedRecord(1, "Ann", 'S', 100) + std::string(tail, 'x');
        dir.writeStore(store);
        const RunResult run = runOption(dir, "--check");
        EXPECT_EQ(run.out, "the last record is torn: " + std::to_string(tail) +
                               " bytes after the last whole record\n"
                               "1 record, total balance 100\n");
        // Unlike odd names and types, a torn tail makes the check fail.
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), store);
    }
}

// Every name of the register's file sees a change made in place; a close builds a new
// file, so the other names keep the old register. The check says how many names it has.
TEST(Check, ARegisterOfSeveralNamesIsReported) {
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 5));
    // The count in the report includes account.dat itself, so two extra links make three names.
    std::filesystem::create_hard_link(dir.path() / "account.dat", dir.path() / "copy.dat");
    std::filesystem::create_hard_link(dir.path() / "account.dat", dir.path() / "other.dat");
    RunResult run = runOption(dir, "--check");
    EXPECT_EQ(run.out,
              "the register's file has 3 names (hard links): a close or an import leaves the "
              "others holding the old register\n"
              "2 records, total balance 105\n");
    EXPECT_EQ(run.exitStatus, 0);

    // Deposits 10 into account 1, then closes account 2, then quits. The order matters: the
    // deposit is made while all three names still share one file, and the close then parts
    // account.dat from the others.
    run = dir.run(mainProgram(), "2\n1\n10\n\n6\n2\n\n8\n\n");
    // What the two links are left with: they saw the deposit, 100 + 10 = 110, but not the close,
    // so Bob's record is still in them.
    const std::string deposited = storedRecord(1, "Ann", 'S', 110) + storedRecord(2, "Bob", 'C', 5);
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 110));
    EXPECT_EQ(dir.readFile("copy.dat"), deposited);
    EXPECT_EQ(dir.readFile("other.dat"), deposited);
    run = runOption(dir, "--check");
    // After the close account.dat is a file of its own with one name, so the warning is gone.
    EXPECT_EQ(run.out.find("names"), std::string::npos) << run.out;
}

// A journal of lines that never mentions an account the register holds is behind it: an
// import or a change cut short between the register and the journal leaves it so.
TEST(CheckJournal, RecordsWhoseAccountsTheJournalNeverMentionsAreReported) {
    const std::string header =
        "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
        "old_balance\r\n";
    // Builds a journal line of 12 fields. The four commas at the end leave the amount and the
    // three old_ fields empty, as suits an open, import or close. The time is fixed, so lines
    // built here do not set off the clock warning.
    const auto line = [](const std::string& operation, int number, const std::string& name,
                         int balance) {
        return "2026-03-01T09:00:00Z,ann,tallykeep," + operation + "," + std::to_string(number) +
               "," + name + ",C," + std::to_string(balance) + ",,,,\r\n";
    };
    // The name 'Z' and type C are fixed because they have to match the records that imported()
    // makes.
    const auto never = [](int number, int balance) {
        return "account " + std::to_string(number) +
               ": account.log never mentions it, the register has 'Z', type C, balance " +
               std::to_string(balance) + "\n";
    };
    // The numbers start at 101 to stay clear of accounts 1, 5 and 6 in the cases below, and each
    // balance is the record's place in the run.
    const auto imported = [](int count) {
        std::string records;
        for (int i = 1; i <= count; ++i) records += storedRecord(100 + i, "Z", 'C', i);
        return records;
    };
    const auto importedLines = [&line](int count) {
        std::string lines;
        for (int i = 1; i <= count; ++i) lines += line("import", 100 + i, "Z", i);
        return lines;
    };
    // Twenty is the most that are listed one by one. With 21 the report gives a single line with
    // their count instead.
    std::string twentyNever;
    for (int i = 1; i <= 20; ++i) twentyNever += never(100 + i, i);
    struct Case {
        const char* what;
        std::string store;
        std::string journal;
        std::string report;  // what follows the register's own summary
        int status;
    };
    const Case cases[] = {
        {"an import cut short after its first line", storedRecord(5, "Ann", 'C', 10) + imported(2),
         header + line("open", 5, "Ann", 10) + line("import", 101, "Z", 1),
         never(102, 2) + "account.log: 2 lines on 2 accounts\n", 1},
        {"twenty are listed", storedRecord(5, "Ann", 'C', 10) + imported(20),
         header + line("open", 5, "Ann", 10), twentyNever + "account.log: 1 line on 1 account\n",
         1},
        {"past twenty they are counted", storedRecord(5, "Ann", 'C', 10) + imported(21),
         header + line("open", 5, "Ann", 10),
         "21 records of the register have accounts that account.log never mentions\n"
         "account.log: 1 line on 1 account\n",
         1},
        {"an import of a number that has a record leaves the first record as it was",
         storedRecord(5, "Ann", 'C', 10) + storedRecord(5, "Bob", 'C', 7),
         header + line("open", 5, "Ann", 10) + line("import", 5, "Bob", 7),
         "account.log: 2 lines on 1 account, in agreement with the register\n", 0},
        {"a journal of its header alone mentions no account", storedRecord(5, "Ann", 'C', 10),
         header,
         "account 5: account.log never mentions it, the register has 'Ann', type C, balance 10\n"
         "account.log: 0 lines on 0 accounts\n",
         1},
        {"a journal of its header alone and an empty register", "", header,
         "account.log: 0 lines on 0 accounts, in agreement with the register\n", 0},
        // The journal was removed, then a second account 5 opened: its line is of the
        // record it made, the last with the number, and the first is one it never mentions.
        {"an open of a number that has a record is judged against the record it made",
         storedRecord(5, "Ann", 'C', 10) + storedRecord(5, "Bob", 'C', 7),
         header + line("open", 5, "Bob", 7),
         "account 5: account.log never mentions record 1 of the register, which has 'Ann', type "
         "C, balance 10\naccount.log: 1 line on 1 account\n",
         1},
        {"an import of a number that has a record, and a record that disagrees with it",
         storedRecord(5, "Ann", 'C', 10) + storedRecord(6, "Cy", 'C', 1) +
             storedRecord(5, "Bob", 'C', 8),
         header + line("open", 6, "Cy", 1) + line("import", 5, "Bob", 7),
         "account 5: account.log line 3 has 'Bob', type C, balance 7, the register has 'Bob', "
         "type C, balance 8\naccount 5: account.log never mentions record 1 of the register, "
         "which has 'Ann', type C, balance 10\naccount.log: 2 lines on 2 accounts\n",
         1},
        {"a change goes to the first record with the number, and a close takes them all",
         storedRecord(5, "Ann", 'C', 15) + storedRecord(5, "Bob", 'C', 7),
         header + line("open", 5, "Ann", 10) + line("open", 5, "Bob", 7) +
             "2026-03-01T09:00:00Z,ann,tallykeep,deposit,5,Ann,C,15,5,,,\r\n" +
             line("open", 6, "Cy", 1) + line("open", 6, "Di", 2) + line("close", 6, "Cy", 1) +
             line("close", 6, "Di", 2),
         "account.log: 7 lines on 2 accounts, in agreement with the register\n", 0},
        {"the journal tells of more records than the register holds",
         storedRecord(5, "Bob", 'C', 7),
         header + line("open", 5, "Ann", 10) + line("open", 5, "Bob", 7),
         "account 5: account.log line 2 has 'Ann', type C, balance 10, the register has no such "
         "record\naccount.log: 2 lines on 1 account\n",
         1},
        {"past twenty the records before those the journal tells of are counted",
         imported(21) + storedRecord(1, "Ann", 'C', 10) + imported(21),
         header + line("open", 1, "Ann", 10) + importedLines(21),
         "21 records of the register come before the records with their numbers that "
         "account.log tells of, and it never mentions them\n"
         "account.log: 22 lines on 22 accounts\n",
         1},
        // A warning: the lines are the changes in their order, whatever the clock said.
        {"a clock stepped back", storedRecord(5, "Ann", 'C', 20),
         header + line("open", 5, "Ann", 10) +
             "2026-03-01T10:00:00Z,ann,tallykeep,deposit,5,Ann,C,15,5,,,\r\n"
             "2026-03-01T10:00:00Z,ann,tallykeep,deposit,5,Ann,C,16,1,,,\r\n"
             "2026-03-01T09:59:59Z,ann,tallykeep,deposit,5,Ann,C,20,4,,,\r\n",
         "account.log line 5 is older than line 4: was the clock stepped back?\n"
         "account.log: 4 lines on 1 account, in agreement with the register\n",
         0},
        {"a clock stepped back before a malformed line", storedRecord(5, "Ann", 'C', 15),
         header + "2026-03-01T10:00:00Z,ann,tallykeep,open,5,Ann,C,10,,,,\r\nmalformed\r\n" +
             "2026-03-01T09:00:00Z,ann,tallykeep,deposit,5,Ann,C,15,5,,,\r\n",
         "account.log line 3 is malformed: not 12 or 15 fields\n"
         "account.log line 4 is older than line 2: was the clock stepped back?\n"
         "account.log: 3 lines on 1 account\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDir dir;
        dir.writeStore(c.store);
        dir.writeFile("account.log", c.journal);
        const RunResult run = runOption(dir, "--check");
        // The journal's report follows the register's own summary line.
        const std::size_t summary = run.out.find(" total balance ");
        // Stops this test if there is no summary. Otherwise the search below would fail as well,
        // npos + 1 would wrap to 0, and the whole output would be compared as if it were the
        // journal's part.
        ASSERT_NE(summary, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(run.out.find('\n', summary) + 1), c.report);
        EXPECT_EQ(run.err, "");
        // Status 0 goes with agreement, even when a clock warning is given. An unmentioned record,
        // a mismatch or a malformed line gives 1.
        EXPECT_EQ(run.exitStatus, c.status);
    }
}

}  // namespace
