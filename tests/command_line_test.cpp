// The options: each does its one job without the menu, and anything else is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

RunResult runWith(const ProgramDir& dir, const std::string& program,
                  std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    // Input that would open an account, had the menu run.
    return dir.run(program, "1\n5\nAnn\nS\n100\n\n8\n\n", options);
}

TEST(CommandLine, VersionNamesEachProgramAndTheProjectVersion) {
    ProgramDir dir;
    for (const std::string& program : {mainProgram(), altProgram()}) {
        const RunResult run = runWith(dir, program, {"--version"});
        const std::string name = program == mainProgram() ? "tallykeep" : "tallykeep-alt";
        EXPECT_EQ(run.out, name + " " TALLYKEEP_VERSION "\n");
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
                                 "1 opens an account", "8 ends the program", "account.dat"}) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
        }
        const std::string last = "\n\nReport bugs through the project's issue tracker.\n";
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
        {{"-h"}, "unrecognized option '-h'"},
        {{"menu"}, "extra operand 'menu'"},
        {{""}, "extra operand ''"},
        {{"-"}, "extra operand '-'"},
        {{"--history", "1", "2"}, "extra operand '2'"},
        {{"--check", "account.dat"}, "extra operand 'account.dat'"},
        {{"--import-csv", "a.csv", "b.csv"}, "extra operand 'b.csv'"},
        {{"--"}, "unrecognized option '--'"},
        {{"--HELP"}, "unrecognized option '--HELP'"},
        {{"--help=yes"}, "unrecognized option '--help=yes'"},
        {{"--export"}, "unrecognized option '--export'"},
        {{"--check", "--bogus"}, "unrecognized option '--bogus'"},
        {{"--check", "--export-csv"}, "only one option may be given"},
        {{"--version", "--version"}, "only one option may be given"},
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
    dir.writeFile("account.log",
                  "time,user,program,operation,number,name,type,balance,amount,old_name,"
                  "old_type,old_balance\r\n"
                  "2026-03-01T09:00:00Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n");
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
