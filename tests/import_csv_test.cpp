// --import-csv: the rows of a CSV file appended to the register, all of them or none.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace fs = std::filesystem;

namespace {

const std::string HEADER = "number,name,type,balance\r\n";
constexpr std::int32_t INT_MIN32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();

RunResult runWith(const ProgramDir& dir, std::vector<std::string> arguments,
                  const std::string& input = "", const std::string& program = mainProgram()) {
    RunOptions options;
    options.arguments = std::move(arguments);
    return dir.run(program, input, options);
}

RunResult importFile(const ProgramDir& dir, const std::string& csv) {
    dir.writeFile("in.csv", csv);
    return runWith(dir, {"--import-csv", "in.csv"});
}

// Every file in the directory with its bytes and its time of last change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const ProgramDir& dir) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        files[name] = {dir.readFile(name).value_or(""), fs::last_write_time(entry.path())};
    }
    return files;
}

bool onlyTheStoreAndTheInput(const ProgramDir& dir) {
    return std::ranges::all_of(fs::directory_iterator(dir.path()), [](const auto& entry) {
        const std::string name = entry.path().filename().string();
        return name == "account.dat" || name == "in.csv";
    });
}

// The awkward names an export must give back exactly: every one is stored as written,
// with zero gaps, as the form writes a new record.
TEST(ImportCsv, WhatTheExportWroteComesBackByteForByte) {
    const struct {
        std::int32_t no;
        std::string name;
        char type;
        std::int32_t balance;
    } records[] = {
        {7, "Ann", 'S', 150},
        {1, "Smith, John", 'C', 0},
        {2, "The \"Boss\"", 'C', 5},
        {3, "\"", 'S', -1},
        {4, "=SUM(A1:A9)", 'S', 1},
        {5, "'=really an apostrophe", 'S', 1},
        {6, "''=two apostrophes", 'S', 1},
        {8, "+44 20", 'S', 1},
        {9, "-2+3", 'S', 1},
        {10, "@cmd", 'S', 1},
        {11, "=HYPERLINK(\"x\",\"y\")", 'S', 1},
        {12, "'", 'S', 1},
        {13, "it's", 'S', 1},
        {14, "", 'S', 1},
        {15, std::string(49, 'a'), 'C', 1},
        {16, std::string(1, '=') + std::string(48, 'b'), 'C',
         1},  // 50 bytes in the file with the guard
        {17, "Zo\xC3\xAB \xC3\x98ster \xE5\x8C\x97 \xE2\x82\xAC", 'S', 1},
        {18, "\xE9t\xE9 \xFF\xFE Latin-1", 'S', 1},
        {19, "Negative", 'S', -250},
        {INT_MIN32, "Extremes", 'C', INT_MAX32},
        {INT_MAX32, "Extremes", 'S', INT_MIN32},
        {20, "Formula type", '=', 1},
        {21, "Comma type", ',', 1},
        {22, "Quote type", '"', 1},
        {23, "Apostrophe type", '\'', 1},
        {7, "Ann again", 'S', 2},
    };
    std::string store;
    for (const auto& r : records) store += storedRecord(r.no, r.name, r.type, r.balance);
    ProgramDir from;
    from.writeStore(store);
    const RunResult exported = runWith(from, {"--export-csv"});
    ASSERT_EQ(exported.exitStatus, 0);

    // As the export wrote it, and with its line ends made LF, as a Unix tool may.
    std::string lf;
    for (std::size_t i = 0; i < exported.out.size(); ++i) {
        if (exported.out.compare(i, 2, "\r\n") != 0) lf += exported.out[i];
    }
    for (const std::string& csv : {exported.out, lf}) {
        ProgramDir to;
        to.writeFile("a.csv", csv);
        const RunResult run = runWith(to, {"--import-csv", "a.csv", "--duplicates"});
        EXPECT_EQ(run.out, "imported 26 records\n");
        // The one repeated number is noted, and imported as the menu would store it.
        EXPECT_EQ(run.err,
                  "tallykeep: a.csv:27: number: warning: account number 7 is also on line 2\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(sameStore(to.store(), store));
        EXPECT_EQ(runWith(to, {"--export-csv"}).out, exported.out);
    }
}

struct BadRow {
    std::string row;                    // without its line end
    std::vector<std::string> problems;  // "FIELD: what", in order
};

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The problem with a number field that holds `value`, as the message shows it.
std::string notANumber(const std::string& value) {
    return "'" + value + "' is not a whole number from -2147483648 to 2147483647";
}

std::vector<BadRow> badRows() {
    const std::string four = " fields instead of 4 (number,name,type,balance)";
    return {
        {"\"5,000\",Ann,S,1", {"number: " + notANumber("5,000")}},
        {"1.5,Ann,S,1", {"number: " + notANumber("1.5")}},
        {"0x10,Ann,S,1", {"number: " + notANumber("0x10")}},
        {"5e3,Ann,S,1", {"number: " + notANumber("5e3")}},
        {" 7,Ann,S,1", {"number: " + notANumber(" 7")}},
        {"7 ,Ann,S,1", {"number: " + notANumber("7 ")}},
        {",Ann,S,1", {"number: " + notANumber("")}},
        {"-,Ann,S,1", {"number: " + notANumber("-")}},
        {"2147483648,Ann,S,1", {"number: " + notANumber("2147483648")}},
        {"-2147483649,Ann,S,1", {"number: " + notANumber("-2147483649")}},
        {"7,Ann,S,100 pounds", {"balance: " + notANumber("100 pounds")}},
        {"7,Ann,S,99999999999", {"balance: " + notANumber("99999999999")}},
        {"7,Ann,S,", {"balance: " + notANumber("")}},
        // The refused value is shown as names are shown, and cut where it would fill the line.
        {"1\x1B[2J,Ann,S,1", {"number: " + notANumber("1?[2J")}},
        {"7,Ann,S,1\xC2\x9B", {"balance: " + notANumber("1?")}},
        {"7,Ann,S,\"1\r\n2\"", {"balance: " + notANumber("1??2")}},
        {std::string(45, '1') + ",Ann,S,1",
         {"number: " + notANumber(std::string(40, '1') + "...")}},
        {"7,Ann,S,9" + std::string(40, '9'),
         {"balance: " + notANumber(std::string(40, '9') + "...")}},
        // A cut never splits a UTF-8 character.
        {"7,Ann,S,a" + repeated("\xC3\xA9", 22),
         {"balance: " + notANumber("a" + repeated("\xC3\xA9", 19) + "...")}},
        {std::string("7,") + std::string(50, 'n') + ",S,1", {"name: longer than 49 bytes (50)"}},
        {"7,Tab\there,S,1", {"name: holds a control character (0x09)"}},
        {"7,\"two\r\nlines\",S,1", {"name: holds a control character (0x0D)"}},
        {"7,\"line\nfeed\",S,1", {"name: holds a control character (0x0A)"}},
        {"7,'\tguarded tab,S,1", {"name: holds a control character (0x09)"}},
        {std::string("7,nul\0byte,S,1", 14), {"name: holds a control character (0x00)"}},
        {"7,\x1B[2Jescape,S,1", {"name: holds a control character (0x1B)"}},
        {"7,del\x7F,S,1", {"name: holds a control character (0x7F)"}},
        {"7,Ann,,1", {"type: empty; a type is one byte"}},
        {"7,Ann,CS,1", {"type: 2 bytes; a type is one byte"}},
        {"7,Ann,\xC3\x9C,1", {"type: 2 bytes; a type is one byte"}},
        {"7,Ann,\t,1", {"type: a control character (0x09)"}},
        {"7,Ann,S", {"row: 3" + four}},
        {"7,Ann,S,1,extra", {"row: 5" + four}},
        {"", {"row: 1 field instead of 4 (number,name,type,balance)"}},
        {"7", {"row: 1 field instead of 4 (number,name,type,balance)"}},
        {"7,An\"n,S,1", {"name: a double quote inside a field that does not start with one"}},
        {"7,\"Ann\"x,S,1", {"name: text after the closing double quote"}},
        {"x,\"Ann\"\"\",,y",
         {"number: " + notANumber("x"), "type: empty; a type is one byte",
          "balance: " + notANumber("y")}},
    };
}

// Each bad row alone between two good ones, and then all of them in one file: every
// problem is reported with its line and field, and nothing is written.
TEST(ImportCsv, EveryBadRowIsReportedWithItsLineAndFieldAndNothingIsWritten) {
    const std::string store = storedRecord(1, "Old", 'S', 10);
    const std::string good = "2,Good,S,20\r\n";
    std::string all = HEADER;
    std::string allErrors;
    int line = 1;
    for (const BadRow& bad : badRows()) {
        SCOPED_TRACE(bad.row);
        std::string errors;
        for (const std::string& problem : bad.problems) {
            errors += "tallykeep: in.csv:3: " + problem + "\n";
            allErrors += "tallykeep: in.csv:" + std::to_string(line + 1) + ": " + problem + "\n";
        }
        all += bad.row + "\r\n";
        for (const char c : bad.row) line += c == '\n' ? 1 : 0;
        ++line;

        ProgramDir dir;
        dir.writeStore(store);
        const RunResult run = importFile(dir, HEADER + good + bad.row + "\r\n" + "3,Good,S,30\r\n");
        EXPECT_EQ(run.err, errors);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), store);
        EXPECT_TRUE(onlyTheStoreAndTheInput(dir));
    }
    // An unclosed quote can only be last: it takes the rest of the file.
    all += "9,\"never closed,S,1\r\n10,Next,S,1\r\n";
    allErrors += "tallykeep: in.csv:" + std::to_string(line + 1) +
                 ": name: a double quote that is never closed\n"
                 "tallykeep: in.csv:" +
                 std::to_string(line + 1) +
                 ": row: 2 fields instead of 4 (number,name,type,balance)\n";
    for (const bool missing : {false, true}) {
        ProgramDir dir;
        if (!missing) dir.writeStore(store);
        const RunResult run = importFile(dir, all);
        EXPECT_EQ(run.err, allErrors);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), missing ? std::nullopt : std::optional<std::string>(store));
        EXPECT_TRUE(onlyTheStoreAndTheInput(dir));
    }
}

TEST(ImportCsv, AMissingOrDifferentHeaderIsAnError) {
    const auto wrong = [](const std::string& reads) {
        return "tallykeep: in.csv:1: header: the first line must be the header "
               "number,name,type,balance (it reads: " +
               reads + ")\n";
    };
    const struct {
        std::string csv;
        std::string err;
    } cases[] = {
        {"",
         "tallykeep: in.csv:1: header: the file is empty; its first line must be the header "
         "number,name,type,balance\n"},
        {"\n7,Ann,S,1\n",
         "tallykeep: in.csv:1: header: the first line must be the header "
         "number,name,type,balance (it is an empty line)\n"},
        {"7,Ann,S,1\r\n", wrong("7,Ann,S,1")},
        {"number,name,balance,type\r\n7,Ann,1,S\r\n", wrong("number,name,balance,type")},
        {"number,name,type\r\n", wrong("number,name,type")},
        {"number,name,type,balance,extra\r\n", wrong("number,name,type,balance,extra")},
        {"number, name, type, balance\r\n", wrong("number, name, type, balance")},
        {"numbers,name,type,balance\r\n", wrong("numbers,name,type,balance")},
        {"N\xC3\x9Amber,name,type,balance\r\n", wrong("N\xC3\x9Amber,name,type,balance")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFnumber,name,type,balance\r\n",
         wrong("\xEF\xBB\xBFnumber,name,type,balance")},
        // Fields read back as they must have been written.
        {"\"a,b\",\"say \"\"hi\"\"\"\r\n", wrong("\"a,b\",\"say \"\"hi\"\"\"")},
        // Control characters shown as '?', a long line cut.
        {"\x1B]0;title\x07,\"x\ny\",\xC2\x85\r\n", wrong("?]0;title?,\"x?y\",?")},
        {"Date,Description,Amount,Balance,Category,Reference\r\n",
         wrong("Date,Description,Amount,Balance,Category...")},
        {"number,name,type,balance\r7,Ann,S,1\r",
         "tallykeep: in.csv:1: line ends must be LF or CRLF\n"},
        {"number,name,type,balance\r", "tallykeep: in.csv:1: line ends must be LF or CRLF\n"},
        // A first line far longer than the header ends the reading there.
        {std::string(100000, 'x') + "\n", wrong(std::string(40, 'x') + "...")},
        {std::string(100000, ',') + "\n", wrong(",,,,,,,...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        ProgramDir dir;
        dir.writeStore(storedRecord(1, "Old", 'S', 10));
        const RunResult run = importFile(dir, c.csv);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), storedRecord(1, "Old", 'S', 10));
    }
}

// The header alone imports nothing and succeeds; with no register, none is made.
TEST(ImportCsv, TheHeaderAloneImportsNoRecords) {
    for (const std::string csv :
         {"number,name,type,balance\r\n", "number,name,type,balance\n", "number,name,type,balance",
          "\"number\",name,type,balance\n", "Number,Name,Type,Balance\r\n",
          "NUMBER,name,TYPE,bAlAnCe\n", "\xEF\xBB\xBFNumber,name,type,balance\r\n"}) {
        for (const bool missing : {false, true}) {
            ProgramDir dir;
            if (!missing) dir.writeStore(storedRecord(1, "Old", 'S', 10));
            const RunResult run = importFile(dir, csv);
            EXPECT_EQ(run.out, "imported 0 records\n") << csv;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(dir.store(),
                      missing ? std::nullopt
                              : std::optional<std::string>(storedRecord(1, "Old", 'S', 10)));
        }
    }
}

// What a spreadsheet or an editor adds around the rows: a byte-order mark before the
// header, one empty line at the end. Only that one empty line is no row.
TEST(ImportCsv, AByteOrderMarkAndOneEmptyLastLineAreNoRows) {
    const std::string rows = "1,Ann,S,10\r\n2,Bob,C,20\r\n";
    const std::string imported = storedRecord(1, "Ann", 'S', 10) + storedRecord(2, "Bob", 'C', 20);
    for (const std::string& csv : {"\xEF\xBB\xBF" + HEADER + rows, HEADER + rows + "\r\n",
                                   HEADER + rows + "\n", "\xEF\xBB\xBF" + HEADER + rows + "\n"}) {
        SCOPED_TRACE(csv);
        ProgramDir dir;
        const RunResult run = importFile(dir, csv);
        EXPECT_EQ(run.out, "imported 2 records\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.store(), imported);
    }
    ProgramDir dir;
    const RunResult run = importFile(dir, HEADER + rows + "\r\n\r\n");
    EXPECT_EQ(run.err,
              "tallykeep: in.csv:4: row: 1 field instead of 4 (number,name,type,balance)\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(dir.store(), std::nullopt);
}

// No valid field is longer than a 49-byte name behind its guard, so a longer one (or a
// ninth field) ends the reading at once: the rest of the file, here a bad row that would
// be reported, is never read, and an endless input ends too (here 100 MB of one field,
// which an unbounded reader would read to its end).
TEST(ImportCsv, AFieldLongerThanAnyValidOneEndsTheReadingThere) {
    const std::string stops = "; the rest of the file is not read\n";
    const std::string tooLong = ": longer than any valid field (over 50 bytes)" + stops;
    const struct {
        std::string row;
        std::string err;
    } cases[] = {
        {"7," + std::string(51, 'n') + ",S,1", "tallykeep: in.csv:3: name" + tooLong},
        {"7,'=" + std::string(49, 'n') + ",S,1", "tallykeep: in.csv:3: name" + tooLong},
        {"7,\"" + std::string(60, '\n') + "\",S,1", "tallykeep: in.csv:3: name" + tooLong},
        {std::string(60, '1') + ",Ann,S,1", "tallykeep: in.csv:3: number" + tooLong},
        {"7,Ann,S," + std::string(300000, '9'), "tallykeep: in.csv:3: balance" + tooLong},
        {"7,Ann,S,1,,,," + std::string(51, 'x'), "tallykeep: in.csv:3: row" + tooLong},
        {"7,Ann,S,1,5,6,7,8,9", "tallykeep: in.csv:3: row: more than 8 fields" + stops},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramDir dir;
        dir.writeStore(storedRecord(1, "Old", 'S', 10));
        const RunResult run = importFile(dir, HEADER + "2,Good,S,20\r\n" + c.row + "\r\nx,y,z\r\n");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), storedRecord(1, "Old", 'S', 10));
        EXPECT_TRUE(onlyTheStoreAndTheInput(dir));
    }
    ProgramDir dir;
    RunResult run = runWith(dir, {"--import-csv", "/dev/zero"});
    EXPECT_EQ(run.err,
              "tallykeep: /dev/zero:1: header: the first line must be the header "
              "number,name,type,balance (it reads: " +
                  std::string(40, '?') + "...)\n");
    EXPECT_EQ(run.exitStatus, 1);
    Command endless;
    endless.argv = {
        "/bin/sh", "-c",
        "{ printf 'number,name,type,balance\\n1,'; head -c 100000000 /dev/zero | tr '\\0' a; } | "
        "exec \"$0\" --import-csv -",
        mainProgram()};
    run = runCommand(dir.path(), endless);
    EXPECT_EQ(run.err, "tallykeep: -:2: name" + tooLong);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

// The import reads its whole input before it locks the register, so the export of the
// very register it imports into, through a pipe, is never shut out: the register gets
// all of its records a second time, never a silent part of them.
TEST(ImportCsv, AnExportPipedIntoAnImportCopiesTheWholeRegister) {
    std::string old;
    for (int i = 1; i <= 5000; ++i) old += storedRecord(i, "Holder " + std::to_string(i), 'S', i);
    ProgramDir dir;
    dir.writeStore(old);
    Command copy;
    copy.argv = {"/bin/sh", "-c", "\"$0\" --export-csv | \"$0\" --import-csv - --duplicates",
                 mainProgram()};
    const RunResult run = runCommand(dir.path(), copy);
    EXPECT_EQ(run.out, "imported 5000 records\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(occurrences(run.err, "warning: account number"), 5000U);
    EXPECT_TRUE(sameStore(dir.store(), old + old));
}

// An import whose input is still coming (an operator typing, a slow pipe) holds no lock:
// once it has read its header, a deposit in another copy goes through at once, and the
// import then brings its rows in after the deposited record.
TEST(ImportCsv, AnImportWaitingForItsInputKeepsNoOtherCopyOut) {
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Ann", 'S', 100));
    int in[2];
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    ::posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    std::string program = mainProgram();
    std::string option = "--import-csv";
    std::string dash = "-";
    char* argv[] = {program.data(), option.data(), dash.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ASSERT_EQ(::write(in[1], HEADER.data(), HEADER.size()), static_cast<ssize_t>(HEADER.size()));
    // Until the import has taken its header out of the pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int unread = 1; unread > 0 && std::chrono::steady_clock::now() < deadline;) {
        ASSERT_EQ(::ioctl(in[0], FIONREAD, &unread), 0);
        if (unread > 0) ::usleep(1000);
    }
    const RunResult deposit = dir.run(mainProgram(), "2\n1\n25\n\n8\n\n");
    EXPECT_EQ(said(deposit.out), screen::ACCOUNT_PROMPT + screen::details(1, "Ann", 'S', 100) +
                                     screen::DEPOSIT + screen::UPDATED);
    const std::string row = "2,New,S,5\r\n";
    ASSERT_EQ(::write(in[1], row.data(), row.size()), static_cast<ssize_t>(row.size()));
    ::close(in[1]);
    ::close(in[0]);
    const RunResult import = awaitProgram(pid, out[0], err[0]);
    EXPECT_EQ(import.out, "imported 1 record\n");
    EXPECT_EQ(import.err, "");
    EXPECT_EQ(import.exitStatus, 0);
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 125) + storedRecord(2, "New", 'S', 5));
}

// Once the new register is in place the import is done: standard output that cannot
// take the report is said on standard error, and the status stays 0.
TEST(ImportCsv, ACommittedImportWhoseReportCannotBeWrittenIsStillDone) {
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Old", 'S', 10));
    dir.writeFile("in.csv", HEADER + "2,New,S,20\r\n");
    Command full;
    full.argv = {"/bin/sh", "-c", "exec \"$0\" --import-csv in.csv >/dev/full", mainProgram()};
    const RunResult run = runCommand(dir.path(), full);
    EXPECT_EQ(run.err, "tallykeep: write error: No space left on device (the import is done)\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.store(), storedRecord(1, "Old", 'S', 10) + storedRecord(2, "New", 'S', 20));
}

// The new records follow the last whole one, in file order, written as the form writes
// them (gaps zero, the type raised); a torn tail is written over, as an open does.
TEST(ImportCsv, RowsAreAppendedAfterTheLastWholeRecordInFileOrder) {
    ProgramDir dir;
    const std::string old = storedRecord(1, "Old", 'S', 10, 'Z') +
                            storedRecord(2, "Older", 'C', 20);
    dir.writeStore(old + std::string(17, 'x'));
    const RunResult run = importFile(dir, HEADER + "30,New,c,300\r\n4,'=Sum,s,-4\n");
    EXPECT_EQ(run.out, "imported 2 records\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.store(),
              old + storedRecord(30, "New", 'C', 300) + storedRecord(4, "=Sum", 'S', -4));
    // One journal line for each imported record, as the statement shows them.
    const std::string journal = dir.readFile("account.log").value_or("");
    EXPECT_EQ(occurrences(journal, ",tallykeep,import,"), 2U) << journal;
    EXPECT_NE(journal.find(",import,30,New,C,300,,,,,,,\r\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find(",import,4,'=Sum,S,-4,,,,,,,\r\n"), std::string::npos) << journal;
}

TEST(ImportCsv, NumbersAlreadyInTheRegisterOrRepeatedAreImportedWithAWarningWhenAllowed) {
    ProgramDir dir;
    const std::string old = storedRecord(5, "Old", 'S', 10) + storedRecord(-3, "Neg", 'C', 1);
    dir.writeStore(old);
    dir.writeFile("in.csv", HEADER + "6,A,S,1\r\n5,B,S,2\r\n6,C,S,3\r\n-3,D,S,4\r\n6,E,S,5\r\n");
    const RunResult run = runWith(dir, {"import", "--duplicates", "in.csv"});
    EXPECT_EQ(run.out, "imported 5 records\n");
    EXPECT_EQ(run.err,
              "tallykeep: in.csv:5: number: warning: account number -3 is already in the register\n"
              "tallykeep: in.csv:3: number: warning: account number 5 is already in the register\n"
              "tallykeep: in.csv:4: number: warning: account number 6 is also on line 2\n"
              "tallykeep: in.csv:6: number: warning: account number 6 is also on line 2\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.store(), old + storedRecord(6, "A", 'S', 1) + storedRecord(5, "B", 'S', 2) +
                               storedRecord(6, "C", 'S', 3) + storedRecord(-3, "D", 'S', 4) +
                               storedRecord(6, "E", 'S', 5));
}

// Without --duplicates, a row whose number the register or an earlier row holds is a
// problem like any other: nothing is imported, each such row is named with its line, and
// the dry run says the same. So an import retried after it succeeded is refused.
TEST(ImportCsv, NumbersAlreadyHeldAreRefusedAllOrNothing) {
    const std::string old = storedRecord(5, "Old", 'S', 10);
    const std::string hint =
        "tallykeep: in.csv: numbers already held (use --duplicates to import such rows as "
        "further records)\n";
    struct Case {
        const char* what;
        std::string csv;
        std::string err;
    };
    const Case cases[] = {
        {"a number in the register", HEADER + "6,A,S,1\r\n5,B,S,2\r\n",
         "tallykeep: in.csv:3: number: account number 5 is already in the register\n" + hint},
        {"a number on an earlier row", HEADER + "6,A,S,1\r\n7,B,S,2\r\n6,C,S,3\r\n",
         "tallykeep: in.csv:4: number: account number 6 is also on line 2\n" + hint},
        {"both, on one row", HEADER + "5,A,S,1\r\n5,B,S,2\r\n",
         "tallykeep: in.csv:2: number: account number 5 is already in the register\n"
         "tallykeep: in.csv:3: number: account number 5 is already in the register\n"
         "tallykeep: in.csv:3: number: account number 5 is also on line 2\n" +
             hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dry : {false, true}) {
            ProgramDir dir;
            dir.writeStore(old);
            dir.writeFile("in.csv", c.csv);
            const auto before = snapshot(dir);
            std::vector<std::string> arguments = {"import", "in.csv"};
            if (dry) arguments.emplace_back("--dry-run");
            const RunResult run = runWith(dir, arguments);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(snapshot(dir), before);
        }
    }
    // The same file twice: the second import is refused and the register keeps one copy.
    ProgramDir dir;
    dir.writeStore(old);
    dir.writeFile("in.csv", HEADER + "6,A,S,1\r\n7,B,S,2\r\n");
    EXPECT_EQ(runWith(dir, {"import", "in.csv"}).out, "imported 2 records\n");
    const std::optional<std::string> once = dir.store();
    const std::string journal = dir.readFile("account.log").value_or("");
    const RunResult again = runWith(dir, {"--import-csv", "in.csv"});
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err,
              "tallykeep: in.csv:2: number: account number 6 is already in the register\n"
              "tallykeep: in.csv:3: number: account number 7 is already in the register\n" +
                  hint);
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(dir.store(), once);
    EXPECT_EQ(dir.readFile("account.log").value_or(""), journal);
}

TEST(ImportCsv, StandardInputIsReadForADash) {
    for (const bool missing : {true, false}) {
        ProgramDir dir;
        if (!missing) dir.writeStore(storedRecord(1, "Old", 'S', 10));
        const RunResult run = runWith(dir, {"--import-csv", "-"},
                                      HEADER + "2,\"Piped, in\",S,5\r\n", altProgram());
        EXPECT_EQ(run.out, "imported 1 record\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.store(), (missing ? "" : storedRecord(1, "Old", 'S', 10)) +
                                   storedRecord(2, "Piped, in", 'S', 5));
        const RunResult bad = runWith(dir, {"--import-csv", "-"}, HEADER + "x,y,z,w\n",
                                      altProgram());
        EXPECT_EQ(bad.err, "tallykeep-alt: -:2: number: " + notANumber("x") +
                               "\ntallykeep-alt: -:2: balance: " + notANumber("w") + "\n");
        EXPECT_EQ(bad.exitStatus, 1);
    }
}

// A dry run says what it would import and touches no file, the register's directory
// included; its problems are an import's.
TEST(ImportCsv, ADryRunChecksEverythingAndTouchesNoFile) {
    for (const bool missing : {false, true}) {
        ProgramDir dir;
        if (!missing) dir.writeStore(storedRecord(5, "Old", 'S', 10) + "torn");
        dir.writeFile("in.csv", HEADER + "5,A,S,1\r\n6,B,S,2\r\n");
        const auto before = snapshot(dir);
        for (const auto& arguments :
             {std::vector<std::string>{"--import-csv", "in.csv", "--dry-run", "--duplicates"},
              std::vector<std::string>{"--duplicates", "--dry-run", "--import-csv=in.csv"}}) {
            const RunResult run = runWith(dir, arguments);
            EXPECT_EQ(run.out, "would import 2 records\n");
            EXPECT_EQ(run.err, missing ? ""
                                       : "tallykeep: in.csv:2: number: warning: account number 5 "
                                         "is already in the register\n");
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(snapshot(dir), before);
        }
        dir.writeFile("bad.csv", HEADER + "5,A,S,1\r\n6,B,,2\r\n");
        const auto withBad = snapshot(dir);
        const RunResult bad = runWith(dir,
                                      {"--dry-run", "--import-csv", "bad.csv", "--duplicates"});
        EXPECT_EQ(bad.out, "");
        // The problems come as the rows are read, the warnings once all are read.
        EXPECT_EQ(bad.err, "tallykeep: bad.csv:3: type: empty; a type is one byte\n" +
                               std::string(missing ? ""
                                                   : "tallykeep: bad.csv:2: number: warning: "
                                                     "account number 5 is already in the "
                                                     "register\n"));
        EXPECT_EQ(bad.exitStatus, 1);
        EXPECT_EQ(snapshot(dir), withBad);
    }
}

// A dry run says when the import itself could not write the register: the register is
// read-only to the user, or its directory is, where the new register would be made.
TEST(ImportCsv, ADryRunSaysWhenTheRegisterCannotBeWritten) {
    constexpr unsigned OTHER = 4242;
    const bool root = ::geteuid() == 0;
    for (const bool directoryReadOnly : {false, true}) {
        SCOPED_TRACE(directoryReadOnly ? "the directory" : "the register");
        ProgramDir dir;
        dir.writeStore(storedRecord(1, "Old", 'S', 10));
        dir.writeFile("in.csv", HEADER + "2,A,S,1\r\n3,B,S,2\r\n");
        RunOptions options;
        options.arguments = {"--dry-run", "--import-csv", "in.csv"};
        const fs::path store = dir.path() / "account.dat";
        if (root) {
            // Root may write anything: another user, whom the files' modes keep out, runs it.
            dir.shareWithEveryone();
            options.uid = OTHER;
            options.gid = OTHER;
            if (directoryReadOnly) {
                ASSERT_EQ(::chown(store.c_str(), OTHER, OTHER), 0);
                fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
            }
        } else if (directoryReadOnly) {
            fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            fs::permissions(store, fs::perms::owner_read);
        }
        const RunResult run = dir.run(mainProgram(), "", options);
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_EQ(run.err,
                  "tallykeep: would import 2 records, but account.dat cannot be written: "
                  "Permission denied\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), storedRecord(1, "Old", 'S', 10));
    }
}

// The register behind a link is replaced where the link points, and the link stays.
TEST(ImportCsv, ARegisterBehindALinkIsReplacedWhereTheLinkPoints) {
    ProgramDir dir;
    fs::create_directory(dir.path() / "shared");
    dir.writeFile("shared/real.dat", storedRecord(1, "Old", 'S', 10));
    fs::create_symlink("shared/real.dat", dir.path() / "account.dat");
    const RunResult run = importFile(dir, HEADER + "2,New,S,20\r\n");
    EXPECT_EQ(run.out, "imported 1 record\n");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "account.dat"));
    EXPECT_EQ(dir.readFile("shared/real.dat"),
              storedRecord(1, "Old", 'S', 10) + storedRecord(2, "New", 'S', 20));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir.path() / "shared"), fs::directory_iterator{}), 2);
    // The register and, beside it, its journal.
    EXPECT_TRUE(fs::exists(dir.path() / "shared" / "real.log"));
}

TEST(ImportCsv, AFileThatCannotBeReadIsStatusOne) {
    ProgramDir dir;
    fs::create_directory(dir.path() / "folder");
    dir.writeStore(storedRecord(1, "Old", 'S', 10));
    RunResult run = runWith(dir, {"--import-csv", "nowhere.csv"});
    EXPECT_EQ(run.err, "tallykeep: nowhere.csv: No such file or directory\n");
    EXPECT_EQ(run.exitStatus, 1);
    run = runWith(dir, {"--import-csv", "folder"});
    EXPECT_EQ(run.err, "tallykeep: folder: Is a directory\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.store(), storedRecord(1, "Old", 'S', 10));
}

// A write that fails halfway (here at a file-size limit) imports nothing and leaves no
// scratch file; the register another copy keeps locked is busy.
TEST(ImportCsv, ARegisterThatCannotBeWrittenGetsNothing) {
    std::string csv = HEADER;
    for (int i = 1; i <= 5000; ++i) csv += std::to_string(i) + ",Holder,S,1\r\n";
    for (const bool missing : {false, true}) {
        ProgramDir dir;
        const std::string old = storedRecord(1, "Old", 'S', 10);
        if (!missing) dir.writeStore(old);
        dir.writeFile("in.csv", csv);
        RunOptions options;
        options.arguments = {"--import-csv", "in.csv"};
        options.fileSizeLimit = 100000;
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.err, "tallykeep: account.dat: File too large\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), missing ? std::nullopt : std::optional<std::string>(old));
        EXPECT_TRUE(onlyTheStoreAndTheInput(dir));
    }
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Ann", 'S', 100));
    const int fd = ::open((dir.path() / "account.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    for (const auto& arguments : {std::vector<std::string>{"--import-csv", "-"},
                                  std::vector<std::string>{"--dry-run", "--import-csv", "-"}}) {
        const RunResult run = runWith(dir, arguments, HEADER);
        EXPECT_EQ(
            run.err,
            "tallykeep: account.dat: the register is in use by another copy of the program\n");
        EXPECT_EQ(run.exitStatus, 1);
    }
    ::close(fd);
}

TEST(ImportCsv, HelpNamesTheImportAndTheDryRun) {
    ProgramDir dir;
    const RunResult run = runWith(dir, {"--help"}, "", altProgram());
    EXPECT_NE(run.out.find("\n  or:  tallykeep-alt [--dry-run] --import-csv FILE\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\n  --dry-run "), std::string::npos);
}

TEST(ImportCsv, AWrongCommandLineIsStatusTwo) {
    const struct {
        std::vector<std::string> arguments;
        std::string complaint;
    } cases[] = {
        {{"--import-csv"}, "option '--import-csv' requires an argument"},
        {{"--dry-run"}, "option '--dry-run' needs --import-csv"},
        {{"--export-csv", "--dry-run"}, "option '--dry-run' needs --import-csv"},
        {{"--import-csv", "a.csv", "--check"}, "only one option may be given"},
        {{"--import-csv", "a.csv", "--import-csv", "b.csv"}, "only one option may be given"},
        {{"--import-csv", "a.csv", "extra"}, "extra operand 'extra'"},
        {{"--import-csvx"}, "unrecognized option '--import-csvx'"},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        const RunResult run = runWith(dir, c.arguments);
        EXPECT_EQ(run.err,
                  "tallykeep: " + c.complaint + "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_EQ(run.exitStatus, 2) << c.complaint;
        EXPECT_FALSE(dir.exists("account.dat"));
    }
}

}  // namespace
