// --history on a terminal: its rows fit the terminal's width, names of any script line
// up by the columns they take, and a terminal too narrow is taken as 80 columns.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/history_rows.h"
#include "tests/support/program_run.h"
#include "tests/support/terminal_session.h"

namespace {

const std::string& HEADER = JOURNAL_HEADER;

const std::string CJK = "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E";  // 山田太郎, 8 columns
const std::string ACCENTED = "Zo\xC3\xAB Bront\xC3\xAB";                     // precomposed
const std::string COMBINING =
    "Jose\xCC\x81 Garci\xCC\x81"
    "a";                               // e and i marked
const std::string LATIN1 = "Caf\xE9";  // not UTF-8
const std::string LATIN1_LONG = "Fran\xE7ois de la Motte-Foug\xE8res";
const std::string ASCII_LONG = "Annabelle Featherstonehaugh";
const std::string ELLIPSIS = "\xE2\x80\xA6";

const std::string JOURNAL =
    HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5," + CJK + ",S,100,,,,\r\n" +
    "2026-03-01T09:05:00Z,bob,tallykeep,open,-2147483648," + ACCENTED + ",C,-2147483648,,,,\r\n" +
    "2026-03-01T10:00:00Z,ann,tallykeep,deposit,6," + COMBINING + ",S,-50,-150,,,\r\n" +
    "2026-03-01T10:30:00Z,ann,tallykeep,open,7," + LATIN1 + ",S,1,,,,\r\n" +
    "2026-03-01T11:00:00Z,ann,tallykeep,open,8," + LATIN1_LONG + ",S,2,,,,\r\n" +
    "2026-03-01T11:30:00Z,ann,tallykeep,open,9," + ASCII_LONG + ",S,3,,,,\r\n" +
    "2026-03-01T12:00:00Z,ann,tallykeep,open,10," + CJK + CJK + ",S,4,,,,\r\n" +
    "2026-03-02T23:30:00Z,administrator,tallykeep,edit,9," + ASCII_LONG + ",C,7,,Ann,S,3\r\n";

// Runs the main program with `arguments` in `dir` on a pseudo-terminal `columns` wide
// (the width the terminal reports; 0 when it reports none), in UTC; what the terminal
// received, its line ends made LF again.
std::string onTerminal(const ProgramDir& dir, const std::vector<std::string>& arguments,
                       unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int master = -1;
    const std::string program = mainProgram();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string workDir = dir.path().string();
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) throw std::runtime_error("forkpty failed");
    if (child == 0) {
        if (::chdir(workDir.c_str()) != 0 || ::setenv("TZ", "UTC", 1) != 0) ::_exit(127);
        ::alarm(60);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has closed the terminal
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string lf;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "\r\n") != 0) lf += out[i];
    }
    return lf;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The cells a terminal gives the line, as far as the texts of these tests go: for UTF-8,
// a cell a character but two for the CJK block and none for a combining mark; one a byte
// for a line that is not UTF-8 (the Latin-1 rows, where a terminal shows each such byte
// in a cell of its own).
std::size_t cells(const std::string& line) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead >= 0x80 && (lead < 0xC2 || i + length > line.size())) return line.size();
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return line.size();
        }
        auto c = static_cast<char32_t>(length == 1 ? lead : lead & (0x7FU >> length));
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3FU);
        }
        const bool combining = c >= 0x0300 && c <= 0x036F;
        const bool wide = c >= 0x4E00 && c <= 0x9FFF;
        count += combining ? 0 : wide ? 2 : 1;
        i += length;
    }
    return count;
}

// A row at 80 columns: time 11, user 8, operation 9, number 11, name 13, amount and
// balance 11, one blank between.
std::string row80(const std::string& time, const std::string& user, const std::string& operation,
                  const std::string& number, const std::string& name, const std::string& amount,
                  const std::string& balance) {
    const auto left = [](const std::string& text, std::size_t width) {
        return text + std::string(width - cells(text), ' ') + " ";
    };
    const auto right = [](const std::string& text, std::size_t width) {
        return std::string(width - text.size(), ' ') + text;
    };
    return left(time, 11) + left(user, 8) + left(operation, 9) + right(number, 11) + " " +
           left(name, 13) + right(amount, 11) + " " + right(balance, 11);
}

TEST(HistoryOnATerminal, RowsFitEightyColumnsAndLineUpByTheColumnsNamesTake) {
    ProgramDir dir;
    dir.writeFile("account.log", JOURNAL);
    const std::vector<std::string> expected = {
        row80("Time", "User", "Operation", "A/c no.", "Name", "Amount", "Balance"),
        row80("03-01 09:00", "ann", "open", "5", CJK, "", "100"),
        row80("03-01 09:05", "bob", "open", "-2147483648", ACCENTED, "", "-2147483648"),
        row80("03-01 10:00", "ann", "deposit", "6", COMBINING, "-150", "-50"),
        row80("03-01 10:30", "ann", "open", "7", LATIN1, "", "1"),
        row80("03-01 11:00", "ann", "open", "8", "Fran\xE7ois d...", "", "2"),
        row80("03-01 11:30", "ann", "open", "9", "Annabelle Fe" + ELLIPSIS, "", "3"),
        // Six wide characters and the ellipsis: a seventh would pass the column.
        row80("03-01 12:00", "ann", "open", "10", CJK + "\xE5\xB1\xB1\xE7\x94\xB0" + ELLIPSIS, "",
              "4"),
        row80("03-02 23:30", "adminis" + ELLIPSIS, "edit", "9", "Annabelle Fe" + ELLIPSIS, "", "7"),
        // The change does not fit beside its row: below it, under the user, cut.
        std::string(12, ' ') +
            "name 'Ann' -> 'Annabelle Featherstonehaugh'; type S -> C; balance 3" + ELLIPSIS,
    };
    const std::vector<std::string> shown = linesOf(onTerminal(dir, {"--history"}, 80));
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]);
        EXPECT_EQ(shown[i], expected[i]);
        // Each row ends at the balance's column, the last: so every column lines up.
        if (i + 1 < shown.size()) {
            EXPECT_EQ(cells(shown[i]), 80U);
        }
        EXPECT_LE(cells(shown[i]), 80U);
    }
}

// A terminal that reports no width, or one under 80 columns, gets the rows for 80; a wider
// one rows as wide as it is, the name's column growing to its full 49 columns.
TEST(HistoryOnATerminal, RowsTakeTheTerminalsWidthAndNeverLessThanEighty) {
    ProgramDir dir;
    dir.writeFile("account.log", JOURNAL);
    const std::string at80 = onTerminal(dir, {"--history"}, 80);
    const struct {
        unsigned short reported;
        std::size_t rowCells;
    } cases[] = {{0, 80}, {40, 80}, {79, 80}, {100, 100}, {120, 120}, {134, 134}, {250, 134}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        const std::string shown = onTerminal(dir, {"--history"}, c.reported);
        if (c.rowCells == 80) {
            EXPECT_EQ(shown, at80);
        }
        const std::size_t width = c.reported < 80 ? 80 : c.reported;
        const std::vector<std::string> lines = linesOf(shown);
        // The edit's change goes below its row unless it fits beside it.
        ASSERT_EQ(lines.size(), width == 250 ? 9U : 10U);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            EXPECT_LE(cells(lines[i]), width);
            // The rows of the opens and the deposit end at the balance, the last column.
            if (i >= 1 && i <= 7) {
                EXPECT_EQ(cells(lines[i]), c.rowCells);
            }
        }
    }
}

// With room for every column in full, a terminal shows what a pipe gets, but for the
// padding of names that are wider or narrower in columns than in bytes.
TEST(HistoryOnATerminal, AWideTerminalShowsThePipesRows) {
    ProgramDir dir;
    dir.writeFile("account.log",
                  HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n" +
                      "2026-03-01T11:00:00Z,1001,tallykeep,edit,5,Bob,C,7,,Ann,S,-50\r\n");
    RunOptions options;
    options.arguments = {"--history"};
    options.environment = {"TZ=UTC"};
    const RunResult piped = dir.run(mainProgram(), "", options);
    ASSERT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(onTerminal(dir, {"--history"}, 200), piped.out);
}

// As a person sees it: on the harness's 80-column screen no row wraps. Its model gives a
// cell to each byte, so the names here are ASCII and fit their column.
TEST(HistoryOnATerminal, NoRowWrapsOnTheScreen) {
    ProgramDir dir;
    dir.writeFile(
        "account.log",
        HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann Lee,S,100,,,,\r\n" +
            "2026-03-01T09:05:00Z,ann,tallykeep,open,-2147483648,Bob,S,2147483647,,,,\r\n" +
            "2026-03-01T11:00:00Z,ann,tallykeep,edit,5,Ann Lee-Smith,C,7,,Ann Lee,S,100\r\n");
    const std::filesystem::path script = dir.path() / "history.sh";
    dir.writeFile("history.sh", "#!/bin/sh\nTZ=UTC exec '" + mainProgram() + "' --history\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    TerminalSession terminal(script.string(), dir.path());
    ASSERT_EQ(terminal.waitForExit(), 0);
    EXPECT_EQ(terminal.screen().text(),
              row80("Time", "User", "Operation", "A/c no.", "Name", "Amount", "Balance") + "\n" +
                  row80("03-01 09:00", "ann", "open", "5", "Ann Lee", "", "100") + "\n" +
                  row80("03-01 09:05", "ann", "open", "-2147483648", "Bob", "", "2147483647") +
                  "\n" + row80("03-01 11:00", "ann", "edit", "5", "Ann Lee-Smith", "", "7") + "\n" +
                  std::string(12, ' ') +
                  "name 'Ann Lee' -> 'Ann Lee-Smith'; type S -> C; balance 100 -> 7\n");
}

// A period's rows fit the terminal as every statement's do, and its summary follows them.
TEST(HistoryOnATerminal, APeriodsRowsAreFittedAndItsSummaryFollows) {
    ProgramDir dir;
    dir.writeFile("account.log", JOURNAL);
    const std::vector<std::string> expected = {
        row80("Time", "User", "Operation", "A/c no.", "Name", "Amount", "Balance"),
        row80("03-01 12:00", "ann", "open", "10", CJK + "\xE5\xB1\xB1\xE7\x94\xB0" + ELLIPSIS, "",
              "4"),
        "",
        "Balance before: none",
        "Paid in: 4",
        "Taken out: 0",
        "Balance after: 4",
    };
    EXPECT_EQ(linesOf(onTerminal(dir, {"--history", "10", "--since", "2026-03-01"}, 80)), expected);
}

// Into a pipe or a file, --width N or COLUMNS lays the rows out as a terminal of that
// width gets them, names padded by the columns they take; --width wins over both the
// terminal and COLUMNS, and a COLUMNS that is no whole number above 0 is not looked at.
TEST(HistoryInAPipe, WidthAndColumnsFitTheRowsAsOnATerminal) {
    const std::string mueller = "M\xC3\xBCller Caf\xC3\xA9";  // 11 columns, 13 bytes
    ProgramDir dir;
    dir.writeFile(
        "account.log",
        HEADER + "2026-03-01T09:00:00Z,ann,tallykeep,open,5," + mueller +
            ",S,100,,,,\r\n2026-03-01T09:05:00Z,ann,tallykeep,open,6,Ann Lee,C,7,,,,\r\n" +
            "2026-03-01T10:00:00Z,bob,tallykeep,edit,6,Ann Lee-Smith,C,7,,Ann Lee,C,7\r\n");
    const std::string change = "name 'Ann Lee' -> 'Ann Lee-Smith'";
    // The whole rows, with the name padded to 49 by bytes (what a pipe has always had) or
    // by the 11 columns it takes.
    const auto whole = [&](std::size_t nameWidth) {
        return "2026-03-01 09:00:00  ann           open                 5  " + mueller +
               std::string(49 - nameWidth, ' ') + "  " + std::string(11, ' ') + "  " +
               "        100\n";
    };
    const std::string heading = historyRow("Time", "User", "Operation", "A/c no.", "Name", "Amount",
                                           "Balance", "Change");
    const std::string ann = historyRow("2026-03-01 09:05:00", "ann", "open", "6", "Ann Lee", "",
                                       "7");
    const std::string edit = historyRow("2026-03-01 10:00:00", "bob", "edit", "6", "Ann Lee-Smith",
                                        "", "7", change);
    const std::string piped = heading + whole(mueller.size()) + ann + edit;
    // With room for every column and the change beside its row, only the padding of the
    // name, by the columns it takes, differs from the pipe's.
    const std::string fitted = heading + whole(11) + ann + edit;
    const std::string at80 = row80("Time", "User", "Operation", "A/c no.", "Name", "Amount",
                                   "Balance") +
                             "\n" + row80("03-01 09:00", "ann", "open", "5", mueller, "", "100") +
                             "\n" + row80("03-01 09:05", "ann", "open", "6", "Ann Lee", "", "7") +
                             "\n" +
                             row80("03-01 10:00", "bob", "edit", "6", "Ann Lee-Smith", "", "7") +
                             "\n" + std::string(12, ' ') + change + "\n";
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string out;
    } cases[] = {
        {{"--history"}, {}, piped},
        {{"--history"}, {"COLUMNS="}, piped},
        {{"--history"}, {"COLUMNS=0"}, piped},
        {{"--history"}, {"COLUMNS=100x"}, piped},
        {{"--history"}, {"COLUMNS=-100"}, piped},
        {{"--history"}, {"COLUMNS=80"}, at80},
        {{"--history"}, {"COLUMNS=40"}, at80},
        {{"--history", "--width", "80"}, {}, at80},
        {{"--width=80", "history"}, {"COLUMNS=200"}, at80},
        {{"history", "5", "--width", "80"},
         {},
         at80.substr(0, at80.find('\n', at80.find('\n') + 1) + 1)},
        {{"--history"}, {"COLUMNS=200"}, fitted},
        {{"--history", "--width", "99999999"}, {}, fitted},
        {{"--history"}, {"COLUMNS=99999999999999999999999"}, fitted},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& word : c.environment) trace += word + " ";
        for (const std::string& word : c.arguments) trace += word + " ";
        SCOPED_TRACE(trace);
        RunOptions options;
        options.arguments = c.arguments;
        options.environment = c.environment;
        options.environment.emplace_back("TZ=UTC");
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
    // Between 80 and 200 a pipe gets what a terminal as wide shows, and on a terminal
    // --width is taken over the terminal's own width.
    for (const int columns : {100, 120, 134}) {
        SCOPED_TRACE(columns);
        RunOptions options;
        options.arguments = {"--history"};
        options.environment = {"TZ=UTC", "COLUMNS=" + std::to_string(columns)};
        EXPECT_EQ(dir.run(mainProgram(), "", options).out,
                  onTerminal(dir, {"--history"}, static_cast<unsigned short>(columns)));
        EXPECT_EQ(onTerminal(dir, {"--history", "--width", std::to_string(columns)}, 80),
                  onTerminal(dir, {"--history"}, static_cast<unsigned short>(columns)));
    }
    EXPECT_EQ(onTerminal(dir, {"--history"}, 80), at80);
}

TEST(HistoryInAPipe, AWrongWidthIsRefusedWithStatusTwo) {
    const struct {
        std::vector<std::string> arguments;
        std::string complaint;
    } cases[] = {
        {{"--history", "--width", "79"}, "invalid width '79': at least 80 columns"},
        {{"--history", "--width=0"}, "invalid width '0': at least 80 columns"},
        {{"history", "--width", "1e3"}, "invalid width '1e3': at least 80 columns"},
        {{"--history", "--width"}, "option '--width' requires an argument"},
        {{"--check", "--width", "100"}, "option '--width' needs --history"},
        {{"list", "--width", "100"}, "option '--width' needs --history"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.complaint);
        ProgramDir dir;
        RunOptions options;
        options.arguments = c.arguments;
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.err,
                  "tallykeep: " + c.complaint + "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
}

}  // namespace
