// The options: each does its one job without the menu, and anything else is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/history_rows.h"
#include "tests/support/program_run.h"

namespace {

// A journal of one line: account 5's opening.
const std::string ANN_JOURNAL = JOURNAL_HEADER +
                                "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n";

// What --version prints after its first line: the copyright, the licence and the warranty
// in the form GNU programs use.
const std::string VERSION_TAIL =
    "Copyright (C) 2026 TallyKeep maintainers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Runs one program with the given arguments while feeding it a menu session, so that an option
// which wrongly fell through to the menu would show in the output or the store.
RunResult runWith(const ProgramDir& dir, const std::string& program,
                  std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    // Input that would open an account, had the menu run.
    return dir.run(program, "1\n5\nAnn\nS\n100\n\n8\n\n", options);
}

// A command line and the plain one it must act as.
struct SameAs {
    std::vector<std::string> arguments;
    std::vector<std::string> plain;
};

// Each command line gives the same bytes out, the same status and the same register as
// its plain form, on a register with a journal and a file to import beside it.
template <std::size_t N>
void expectEachActsAsItsPlainForm(const SameAs (&cases)[N]) {
    const auto runIn = [](const std::vector<std::string>& arguments) {
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        dir.writeFile("account.log", ANN_JOURNAL);
        dir.writeFile("in.csv", "number,name,type,balance\r\n7,Bob,C,50\r\n");
        const RunResult run = runWith(dir, mainProgram(), arguments);
        return std::make_pair(run, dir.store());
    };
    for (const SameAs& c : cases) {
        const auto [run, store] = runIn(c.arguments);
        const auto [plain, plainStore] = runIn(c.plain);
        const std::string line = testing::PrintToString(c.arguments);
        EXPECT_NE(plain.exitStatus, 2) << line;
        EXPECT_EQ(run.out, plain.out) << line;
        EXPECT_EQ(run.err, plain.err) << line;
        EXPECT_EQ(run.exitStatus, plain.exitStatus) << line;
        EXPECT_EQ(store, plainStore) << line;
    }
}

TEST(CommandLine, VersionNamesEachProgramAndTheProjectVersion) {
    ProgramDir dir;
    for (const std::string& program : {mainProgram(), altProgram()}) {
        const RunResult run = runWith(dir, program, {"--version"});
        const std::string name = program == mainProgram() ? "tallykeep" : "tallykeep-alt";
        EXPECT_EQ(run.out, name + " " TALLYKEEP_VERSION "\n" + VERSION_TAIL);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_FALSE(dir.exists("account.dat"));
}

TEST(CommandLine, HelpDescribesTheOptionsTheMenuAndTheRegister) {
    ProgramDir dir;
    for (const std::string& program : {mainProgram(), altProgram()}) {
        const RunResult run = runWith(dir, program, {"--help"});
        const std::string name = program == mainProgram() ? "tallykeep" : "tallykeep-alt";
        EXPECT_EQ(run.out.rfind("Usage: " + name + " [-f FILE] COMMAND [OPERAND]... [--json]\n", 0),
                  0U)
            << run.out;
        for (const std::string& text : std::vector<std::string>{
                 "--export-csv", "--check", "--help", "--version", "1 opens an account",
                 "8 ends the program", "account.dat",
                 "\n  -h, --help     display this help (after a command: its help) and exit\n",
                 "\n  -V, --version  output version information and exit\n",
                 // The register's file goes with the commands too.
                 "for the menu, any option or any\n                 command,",
                 std::string("\nExit status: 0 done (a warning may follow on standard "
                             "error), 1 refused or\nfailed, 2 a wrong command line."),
                 "man " + name + ".\n"}) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
        }
        // The commands first, then the options, on one screen; the rest is the manual's.
        const std::size_t commands = run.out.find("\nCommands ");
        EXPECT_LT(commands, run.out.find("\n  open NUMBER NAME TYPE AMOUNT  "));
        EXPECT_LT(run.out.find("\n  help [COMMAND]  "), run.out.find("\nOptions:\n"));
        EXPECT_LT(std::count(run.out.begin(), run.out.end(), '\n'), 60);
        // Where to report bugs, and the program's own manual page.
        const std::string last =
            "\n\nReport bugs through the project's issue tracker.\n"
            "Full documentation: see " +
            name + "(1).\n";
        ASSERT_GE(run.out.size(), last.size());
        EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
    EXPECT_FALSE(dir.exists("account.dat"));
}

TEST(CommandLine, AnythingElseIsRefusedWithStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string complaint;
    };
    const Case cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"menu"}, "unknown command 'menu'"},
        {{""}, "unknown command ''"},
        {{"-"}, "unknown command '-'"},
        {{"--history", "1", "2"}, "extra operand '2'"},
        {{"--check", "account.dat"}, "extra operand 'account.dat'"},
        {{"--import-csv", "a.csv", "b.csv"}, "extra operand 'b.csv'"},
        {{"--HELP"}, "unrecognized option '--HELP'"},
        {{"--check", "--bogus"}, "unrecognized option '--bogus'"},
        {{"--check", "--export-csv"}, "only one option may be given"},
        // After "--" every word is an operand, an option's name included.
        {{"--", "--check"}, "unknown command '--check'; did you mean 'check'?"},
        {{"--check", "--", "-h"}, "extra operand '-h'"},
        {{"--", "--"}, "unknown command '--'"},
        // Short forms: only -h, -V and -f; what comes before --help is still looked at.
        {{"-H"}, "unrecognized option '-H'"},
        {{"-xh"}, "unrecognized option '-xh'"},
        {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
        // A prefix names the one option it begins, and is refused when it begins several.
        {{"--h"}, "option '--h' is ambiguous; possibilities: '--history' '--help'"},
        {{"--h=5"}, "option '--h=5' is ambiguous; possibilities: '--history' '--help'"},
        {{"--"
          "=x"},
         "unrecognized option '--=x'"},
        {{"--exports"}, "unrecognized option '--exports'"},
        {{"--exp", "--che"}, "only one option may be given"},
        // Arguments: after '=', or the next word; the messages name the whole option.
        {{"--help=yes"}, "option '--help' doesn't allow an argument"},
        {{"--he=yes"}, "option '--help' doesn't allow an argument"},
        {{"--check="}, "option '--check' doesn't allow an argument"},
        {{"--dry-run=1", "--import-csv", "a.csv"}, "option '--dry-run' doesn't allow an argument"},
        {{"--imp"}, "option '--import-csv' requires an argument"},
        {{"--history="},
         "invalid account number '': not a whole number from -2147483648 to "
         "2147483647"},
        {{"--hist=x"},
         "invalid account number 'x': not a whole number from -2147483648 to "
         "2147483647"},
        {{"--history=5", "6"}, "extra operand '6'"},
        {{"--history", "--", "x"},
         "invalid account number 'x': not a whole number from "
         "-2147483648 to 2147483647"},
        {{"--dry"}, "option '--dry-run' needs --import-csv"},
        {{"--dry-run", "--check"}, "option '--dry-run' needs --import-csv"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        const RunResult run = runWith(dir, mainProgram(), c.arguments);
        EXPECT_EQ(run.err,
                  "tallykeep: " + c.complaint + "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_EQ(run.out, "") << c.complaint;
        EXPECT_EQ(run.exitStatus, 2) << c.complaint;
        EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 100));
    }
}

// The GNU forms of a command line do what its plain form does: the same bytes out, the
// same status and the same register. The plain forms' own output is tested beside each
// option.
TEST(CommandLine, ShortFormsPrefixesEqualsAndDoubleDashActAsThePlainForm) {
    const SameAs cases[] = {
        {{"-h"}, {"--help"}},
        {{"--he"}, {"--help"}},
        {{"-V"}, {"--version"}},
        // --help and --version answer whatever follows them, as getopt's users do.
        {{"-hV"}, {"--help"}},
        {{"-h", "-V"}, {"--help"}},
        {{"-V", "--help"}, {"--version"}},
        {{"--version", "--version"}, {"--version"}},
        {{"--help", "--bogus", "extra"}, {"--help"}},
        {{"--check", "--help"}, {"--help"}},
        {{"-h", "deposit"}, {"--help"}},
        {{"help"}, {"--help"}},
        {{"--v"}, {"--version"}},
        {{"--exp"}, {"--export-csv"}},
        {{"--export"}, {"--export-csv"}},
        {{"--c"}, {"--check"}},
        {{"--check", "--"}, {"--check"}},
        {{"--hist"}, {"--history"}},
        {{"--history=5"}, {"--history", "5"}},
        {{"--hi=5"}, {"--history", "5"}},
        {{"--hist", "5"}, {"--history", "5"}},
        {{"--history", "--", "5"}, {"--history", "5"}},
        {{"--history=-5"}, {"--history", "-5"}},
        {{"--import-csv=in.csv"}, {"--import-csv", "in.csv"}},
        {{"--imp", "in.csv", "--dry"}, {"--dry-run", "--import-csv", "in.csv"}},
        {{"--dry-run", "--import-csv=in.csv"}, {"--dry-run", "--import-csv", "in.csv"}},
        // With no option but "--", the menu runs; here it opens account 5.
        {{"--"}, {}},
    };
    expectEachActsAsItsPlainForm(cases);
}

// A command's operands are whole words in their places; the command line is checked
// before any command runs, so a wrong one changes nothing and reads nothing.
TEST(CommandLine, AWrongCommandIsRefusedWithStatusTwo) {
    const std::string ANY_NUMBER = "not a whole number from -2147483648 to 2147483647";
    const std::string AMOUNT_MOVED = "not a whole number from 1 to 2147483647";
    const std::string FIRST_BALANCE = "not a whole number from 0 to 2147483647";
    struct Case {
        std::vector<std::string> arguments;
        std::string complaint;
    };
    const Case cases[] = {
        {{"deposit"}, "missing NUMBER after 'deposit'"},
        {{"deposit", "5"}, "missing AMOUNT after 'deposit 5'"},
        {{"transfer", "5", "-6"}, "missing AMOUNT after 'transfer 5 -6'"},
        {{"open", "5", "Ann", "S"}, "missing AMOUNT after 'open 5 Ann S'"},
        {{"deposit", "5", "100", "7"}, "extra operand '7'"},
        {{"list", "5"}, "extra operand '5'"},
        // A number or an amount that is not a whole number in its range, named with the
        // range: an amount moved is at least 1, a first balance at least 0.
        {{"deposit", "x", "100"}, "invalid account number 'x': " + ANY_NUMBER},
        {{"show", "2147483648"}, "invalid account number '2147483648': " + ANY_NUMBER},
        {{"close", "-2147483649"}, "invalid account number '-2147483649': " + ANY_NUMBER},
        {{"transfer", "5", "six", "1"}, "invalid account number 'six': " + ANY_NUMBER},
        {{"deposit", "5", "1e3"}, "invalid amount '1e3': " + AMOUNT_MOVED},
        {{"deposit", "5", "2147483648"}, "invalid amount '2147483648': " + AMOUNT_MOVED},
        {{"deposit", "5", "0"}, "invalid amount '0': " + AMOUNT_MOVED},
        {{"deposit", "5", "-649"}, "invalid amount '-649': " + AMOUNT_MOVED},
        {{"withdraw", "5", ""}, "invalid amount '': " + AMOUNT_MOVED},
        {{"withdraw", "5", "0"}, "invalid amount '0': " + AMOUNT_MOVED},
        {{"withdraw", "5", "-648"}, "invalid amount '-648': " + AMOUNT_MOVED},
        {{"transfer", "5", "6", "0"}, "invalid amount '0': " + AMOUNT_MOVED},
        {{"transfer", "5", "6", "-5"}, "invalid amount '-5': " + AMOUNT_MOVED},
        {{"open", "6", "Eve", "S", "-1"}, "invalid amount '-1': " + FIRST_BALANCE},
        {{"open", "6", "Eve", "S", "+-1"}, "invalid amount '+-1': " + FIRST_BALANCE},
        // The same account twice, in any spelling of its number.
        {{"transfer", "5", "5", "10"}, "TO '5' is the same account as FROM"},
        {{"transfer", "5", "+05", "10"}, "TO '+05' is the same account as FROM"},
        {{"transfer", "-1", "-1", "0"}, "TO '-1' is the same account as FROM"},
        // An empty file or directory name names nothing.
        {{"import", ""}, "invalid import file ''"},
        {{"--import-csv="}, "invalid import file ''"},
        {{"backup", ""}, "invalid backup directory ''"},
        {{"-f", "", "list"}, "invalid register file ''"},
        // A command not in the table, with the nearest one when it is near enough, and a
        // prefix that begins several.
        {{"Deposit", "5", "100"}, "unknown command 'Deposit'; did you mean 'deposit'?"},
        {{"lsit"}, "unknown command 'lsit'; did you mean 'list'?"},
        {{"shwo", "5"}, "unknown command 'shwo'; did you mean 'show'?"},
        {{"tranfser", "5", "6", "1"}, "unknown command 'tranfser'; did you mean 'transfer'?"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"lists"}, "unknown command 'lists'; did you mean 'list'?"},
        {{"xyz", "--json"}, "unknown command 'xyz'"},
        {{"e"}, "command 'e' is ambiguous; possibilities: 'edit' 'export'"},
        {{"c", "5"}, "command 'c' is ambiguous; possibilities: 'close' 'check'"},
        {{"h"}, "command 'h' is ambiguous; possibilities: 'history' 'help'"},
        {{"help", "bogus"}, "unknown command 'bogus'"},
        {{"help", "e"}, "command 'e' is ambiguous; possibilities: 'edit' 'export'"},
        {{"help", "deposit", "5"}, "extra operand '5'"},
        // A command takes no option's job with it.
        {{"deposit", "5", "100", "--check"}, "option '--check' does not go with a command"},
        {{"--check", "list"}, "extra operand 'list'"},
        {{"list", "show", "5"}, "extra operand 'show'"},
        {{"deposit", "5", "100", "-x"}, "unrecognized option '-x'"},
        // The modifiers go with their own commands.
        {{"--json"}, "option '--json' needs show, list, history or check"},
        {{"deposit", "5", "100", "--json"}, "option '--json' needs show, list, history or check"},
        {{"--check", "--json"}, "option '--json' needs show, list, history or check"},
        {{"history", "--since", "2026-01-01"}, "option '--since' needs history NUMBER"},
        {{"import", "--force", "in.csv"}, "option '--force' needs --backup"},
        {{"backup"}, "missing DIR after 'backup'"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        const RunResult run = runWith(dir, mainProgram(), c.arguments);
        EXPECT_EQ(run.err,
                  "tallykeep: " + c.complaint + "\nTry 'tallykeep --help' for more information.\n");
        EXPECT_EQ(run.out, "") << c.complaint;
        EXPECT_EQ(run.exitStatus, 2) << c.complaint;
        EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 100));
        EXPECT_FALSE(dir.exists("account.log")) << c.complaint;
    }
}

// The commands that name an option's job do exactly what the option does, modifiers in
// any place and -f included.
TEST(CommandLine, ACommandNamingAnOptionActsAsTheOption) {
    const SameAs cases[] = {
        {{"export"}, {"--export-csv"}},
        {{"check"}, {"--check"}},
        {{"history"}, {"--history"}},
        {{"history", "5"}, {"--history", "5"}},
        {{"history", "-5"}, {"--history", "-5"}},
        {{"history", "5", "--since", "2026-03-01"}, {"--history", "5", "--since=2026-03-01"}},
        {{"--until=2026-02-01", "history", "5"}, {"--history=5", "--until", "2026-02-01"}},
        {{"import", "in.csv"}, {"--import-csv", "in.csv"}},
        {{"--dry-run", "import", "in.csv"}, {"--import-csv", "in.csv", "--dry-run"}},
        {{"import", "--", "in.csv"}, {"--import-csv", "in.csv"}},
        {{"-f", "account.dat", "check"}, {"--check"}},
        {{"check", "--file=account.dat"}, {"--check"}},
    };
    expectEachActsAsItsPlainForm(cases);
}

// A command may be shortened as a long option may, and its help comes from `help COMMAND`,
// `COMMAND --help` and `COMMAND -h` alike, whatever follows.
TEST(CommandLine, PrefixesAndHelpFormsActAsThePlainForm) {
    const SameAs cases[] = {
        {{"dep", "5", "1"}, {"deposit", "5", "1"}},
        {{"w", "5", "1"}, {"withdraw", "5", "1"}},
        {{"l"}, {"list"}},
        {{"li"}, {"list"}},
        {{"cl", "5"}, {"close", "5"}},
        {{"ch"}, {"check"}},
        {{"hi", "5"}, {"history", "5"}},
        {{"--dry", "im", "in.csv"}, {"--dry-run", "import", "in.csv"}},
        {{"-f", "account.dat", "s", "5"}, {"show", "5"}},
        {{"deposit", "--help"}, {"help", "deposit"}},
        {{"deposit", "-h"}, {"help", "deposit"}},
        {{"dep", "5", "--he"}, {"help", "deposit"}},
        {{"deposit", "5", "-h", "--bogus", "x"}, {"help", "deposit"}},
        {{"help", "dep"}, {"help", "deposit"}},
        {{"-f", "none.dat", "show", "--help"}, {"help", "show"}},
        {{"help", "--help"}, {"help", "help"}},
        {{"deposit", "--version"}, {"--version"}},
    };
    expectEachActsAsItsPlainForm(cases);
}

// The register's file as getopt takes an option's argument: after '=', in the same word,
// or the next word whatever it begins with.
TEST(CommandLine, TheFileOptionTakesItsArgumentAsGetoptDoes) {
    const std::vector<std::string> forms[] = {
        {"-f", "-x", "show", "8"},     {"-f-x", "show", "8"},         {"--file=-x", "show", "8"},
        {"--file", "-x", "show", "8"}, {"--fi=-x", "show", "8"},      {"show", "8", "-f", "-x"},
        {"show", "-f-x", "8"},         {"show", "--file", "-x", "8"},
    };
    for (const std::vector<std::string>& arguments : forms) {
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        dir.writeFile("-x", storedRecord(8, "Zed", 'C', 1));
        const RunResult run = runWith(dir, mainProgram(), arguments);
        const std::string line = testing::PrintToString(arguments);
        EXPECT_EQ(run.out, "8\tZed\tC\t1\n") << line;
        EXPECT_EQ(run.err, "") << line;
        EXPECT_EQ(run.exitStatus, 0) << line;
    }
    ProgramDir dir;
    dir.writeFile("books.dat", storedRecord(8, "Zed", 'C', 1));
    const RunResult run = runWith(dir, mainProgram(), {"-fbooks.dat", "deposit", "8", "4"});
    EXPECT_EQ(run.out, "deposit 8: balance 5 (books.dat)\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.readFile("books.dat"), storedRecord(8, "Zed", 'C', 5));
    EXPECT_FALSE(dir.exists("account.dat"));
}

// A command line that is right in itself but refused by the register is status 1; the
// edges of each range are right in themselves.
TEST(CommandLine, TheEdgesOfEachRangeAreTakenAndTheRegisterJudgesThem) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {{"open", "6", "Eve", "S", "0"}, "open 6: balance 0\n", "", 0},
        {{"open", "2147483647", "Eve", "S", "2147483647"},
         "open 2147483647: balance 2147483647\n",
         "",
         0},
        {{"deposit", "5", "1"}, "deposit 5: balance 101\n", "", 0},
        {{"withdraw", "5", "1"}, "withdraw 5: balance 99\n", "", 0},
        {{"deposit", "5", "2147483647"},
         "",
         "tallykeep: account 5: balance out of range (balance 100, deposit 2147483647)\n",
         1},
        {{"withdraw", "5", "101"},
         "",
         "tallykeep: account 5: insufficient balance (balance 100, withdrawal 101)\n",
         1},
        {{"transfer", "5", "6", "1"}, "", "tallykeep: account 6: no such account\n", 1},
        {{"transfer", "-2147483648", "5", "2147483647"},
         "",
         "tallykeep: account -2147483648: no such account\n",
         1},
        {{"show", "-2147483648"}, "", "tallykeep: account -2147483648: no such account\n", 1},
    };
    for (const auto& c : cases) {
        const std::string line = testing::PrintToString(c.arguments);
        ProgramDir dir;
        dir.writeStore(storedRecord(5, "Ann", 'S', 100));
        const RunResult run = runWith(dir, mainProgram(), c.arguments);
        EXPECT_EQ(run.out, c.out) << line;
        EXPECT_EQ(run.err, c.err) << line;
        EXPECT_EQ(run.exitStatus, c.status) << line;
        if (c.status != 0) {
            EXPECT_EQ(dir.store(), storedRecord(5, "Ann", 'S', 100)) << line;
        }
    }
}

TEST(CommandLine, ACommandsHelpGivesItsUsageOperandsOptionsAndExample) {
    ProgramDir dir;
    const RunResult run = runWith(dir, altProgram(), {"help", "show"});
    EXPECT_EQ(run.out,
              "Usage: tallykeep-alt [-f FILE] show NUMBER [--json]\n"
              "Show the account NUMBER.\n"
              "\n"
              "Operands:\n"
              "  NUMBER         an account: a whole number from -2147483648 to 2147483647\n"
              "\n"
              "Options:\n"
              "  --json         with the command show, list, history or check: write JSON,\n"
              "                 one object per line\n"
              "  -f, --file FILE\n"
              "                 use the register in FILE, for the menu, any option or any\n"
              "                 command, instead of account.dat in the current directory\n"
              "\n"
              "Example:\n"
              "  $ tallykeep-alt show 7\n"
              "  7\tAnn\tS\t1000\n"
              "\n"
              "Full documentation: see tallykeep-alt(1).\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

// Every command --help lists has a help of its own, and its example, run on the register
// the table's examples are written for, prints what the help says it prints.
TEST(CommandLine, EveryCommandsExampleDoesWhatItsHelpShows) {
    ProgramDir dir;
    const std::string help = runWith(dir, mainProgram(), {"--help"}).out;
    std::vector<std::string> commands;
    const std::size_t listStart = help.find("\nCommands ");
    const std::size_t listEnd = help.find("\nOptions:\n");
    ASSERT_LT(listStart, listEnd);
    std::istringstream list(help.substr(listStart + 1, listEnd - listStart));
    std::string row;
    std::getline(list, row);
    while (std::getline(list, row) && row.starts_with("  ")) {
        commands.push_back(row.substr(2, row.find(' ', 2) - 2));
    }
    EXPECT_GE(commands.size(), 14U);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const RunResult own = runWith(dir, mainProgram(), {"help", command});
        EXPECT_EQ(own.exitStatus, 0);
        EXPECT_EQ(own.out.rfind("Usage: tallykeep [-f FILE] " + command, 0), 0U);
        const std::size_t example = own.out.find("\nExample:\n  $ tallykeep ");
        ASSERT_NE(example, std::string::npos);
        std::istringstream lines(own.out.substr(example + 12));
        std::string words;
        std::getline(lines, words);
        std::vector<std::string> arguments;
        std::istringstream split(words.substr(std::string("$ tallykeep ").size()));
        for (std::string word; split >> word;) arguments.push_back(word);
        EXPECT_EQ(arguments.at(0), command);
        std::string shown;
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            shown += line.substr(2) + "\n";
        }
        if (shown.empty()) continue;
        ProgramDir example7And9;
        example7And9.writeStore(storedRecord(7, "Ann", 'S', 1000) +
                                storedRecord(9, "Bob", 'C', 50));
        const RunResult run = runWith(example7And9, mainProgram(), arguments);
        EXPECT_EQ(run.out, shown);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST(CommandLine, TheAltProgramComplainsUnderItsOwnName) {
    ProgramDir dir;
    const RunResult run = runWith(dir, altProgram(), {"-x"});
    EXPECT_EQ(run.err,
              "tallykeep-alt: unrecognized option '-x'\n"
              "Try 'tallykeep-alt --help' for more information.\n");
    EXPECT_EQ(run.exitStatus, 2);
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAnErrorWithItsReason) {
    ProgramDir dir;
    dir.writeStore(storedRecord(5, "Ann", 'S', 100));
    dir.writeFile("account.log", ANN_JOURNAL);
    for (const char* option : {"--help", "--version", "--export-csv", "--check", "--history"}) {
        RunOptions options;
        options.arguments = {"-c", std::string("exec \"$0\" ") + option + " >/dev/full",
                             mainProgram()};
        const RunResult run = dir.run("/bin/sh", "", options);
        EXPECT_EQ(run.err, "tallykeep: write error: No space left on device\n") << option;
        EXPECT_EQ(run.exitStatus, 1) << option;
    }
}

}  // namespace
