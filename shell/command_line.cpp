#include "shell/command_line.h"

#include <iostream>
#include <string_view>

#include "console/program_identity.h"
#include "operations/register_reports.h"
#include "operations/report_output.h"
#include "shell/menu.h"

namespace {

constexpr const char* PROGRAM_VERSION = TALLYKEEP_VERSION;

// The status for a command line the program does not understand, as GNU programs use.
constexpr int MISUSE_STATUS = 2;

struct Option {
    std::string_view text;
    CommandAction action;
};

constexpr Option OPTIONS[] = {
    {"--export-csv", CommandAction::ExportCsv},
    {"--check", CommandAction::Check},
    {"--help", CommandAction::Help},
    {"--version", CommandAction::Version},
};

void printHelp() {
    std::cout << "Usage: " << PROGRAM_NAME << " [OPTION]\n"
              << "Keep a register of bank accounts, worked on through a numbered menu.\n"
                 "\n"
                 "With no option, the program shows its main menu and reads the operator's\n"
                 "answers from standard input: 1 opens an account, 2 deposits into one,\n"
                 "3 withdraws from one, 4 shows an account's balance, 5 lists every account,\n"
                 "6 closes an account, 7 edits one, and 8 ends the program.\n"
                 "\n"
                 "  --export-csv   write the register to standard output as CSV and exit\n"
                 "  --check        check the register file, report what is odd in it and exit\n"
                 "  --help         display this help and exit\n"
                 "  --version      output version information and exit\n"
                 "\n"
                 "The register is the file account.dat in the current working directory;\n"
                 "closing an account briefly writes Temp.dat beside it.\n"
                 "\n"
                 "Exit status: 0 when the menu ends through choice 8 or at the end of input,\n"
                 "or an option did its job; 1 when input ends inside an operation, standard\n"
                 "output cannot be written, an option cannot read the register (or another\n"
                 "copy of the program keeps it locked), or --check finds a torn last record;\n"
                 "2 for a wrong command line.\n"
                 "\n"
                 "Report bugs through the project's issue tracker.\n";
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Option* found = nullptr;
        for (const Option& option : OPTIONS) {
            if (option.text == argument) found = &option;
        }
        if (found == nullptr) {
            return {CommandAction::Misuse, "unrecognized option '" + std::string(argument) + "'"};
        }
        if (command.action != CommandAction::Menu) {
            return {CommandAction::Misuse, "only one option may be given"};
        }
        command.action = found->action;
    }
    return command;
}

int runCommand(const CommandLine& command) {
    switch (command.action) {
    case CommandAction::Menu:
        return runMenu();
    case CommandAction::Help:
        printHelp();
        return finishReport(0);
    case CommandAction::Version:
        std::cout << PROGRAM_NAME << ' ' << PROGRAM_VERSION << '\n';
        return finishReport(0);
    case CommandAction::ExportCsv:
        return exportRegisterCsv();
    case CommandAction::Check:
        return checkRegister();
    case CommandAction::Misuse:
        std::cerr << PROGRAM_NAME << ": " << command.complaint << '\n'
                  << "Try '" << PROGRAM_NAME << " --help' for more information.\n";
        return MISUSE_STATUS;
    }
    return MISUSE_STATUS;
}
