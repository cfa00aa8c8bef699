// The options: each does its one job without the menu, and anything else is refused.
#include <gtest/gtest.h>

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
        EXPECT_EQ(run.out.rfind("Usage: " + name + " [OPTION]\n", 0), 0U) << run.out;
        for (const char* text : {"--export-csv", "--check", "--help", "--version",
                                 "1 opens an account", "8 ends the program", "account.dat",
                                 "\n  -h, --help     display this help and exit\n",
                                 "\n  -V, --version  output version information and exit\n",
                                 // The register's file goes with the commands too, and a
                                 // change made but not confirmed on disk fails.
                                 "for the menu, any option or any\n                 command,",
                                 "not confirmed on disk"}) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
        }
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
        {{"menu"}, "extra operand 'menu'"},
        {{""}, "extra operand ''"},
        {{"-"}, "extra operand '-'"},
        {{"--history", "1", "2"}, "extra operand '2'"},
        {{"--check", "account.dat"}, "extra operand 'account.dat'"},
        {{"--import-csv", "a.csv", "b.csv"}, "extra operand 'b.csv'"},
        {{"--HELP"}, "unrecognized option '--HELP'"},
        {{"--check", "--bogus"}, "unrecognized option '--bogus'"},
        {{"--check", "--export-csv"}, "only one option may be given"},
        {{"--version", "--version"}, "only one option may be given"},
        // After "--" every word is an operand, an option's name included.
        {{"--", "--check"}, "extra operand '--check'"},
        {{"--check", "--", "-h"}, "extra operand '-h'"},
        {{"--", "--"}, "extra operand '--'"},
        // Short forms: only -h and -V, one to a word.
        {{"-H"}, "unrecognized option '-H'"},
        {{"-hV"}, "unrecognized option '-hV'"},
        {{"-h", "-V"}, "only one option may be given"},
        {{"-V", "--help"}, "only one option may be given"},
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
        {{"--history="}, "invalid account number ''"},
        {{"--hist=x"}, "invalid account number 'x'"},
        {{"--history=5", "6"}, "extra operand '6'"},
        {{"--history", "--", "x"}, "invalid account number 'x'"},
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
        {{"deposit", "x", "100"}, "invalid account number 'x'"},
        {{"deposit", "5", "1e3"}, "invalid amount '1e3'"},
        {{"deposit", "5", "2147483648"}, "invalid amount '2147483648'"},
        {{"transfer", "5", "six", "1"}, "invalid account number 'six'"},
        {{"withdraw", "5", ""}, "invalid amount ''"},
        // Commands are never abbreviated, and take no option's job with them.
        {{"dep", "5", "100"}, "extra operand 'dep'"},
        {{"Deposit", "5", "100"}, "extra operand 'Deposit'"},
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
