#include "shell/command_line.h"

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "console/number_parse.h"
#include "console/program_identity.h"
#include "operations/import/register_import.h"
#include "operations/reports/register_backup.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"
#include "shell/menu.h"

namespace {

constexpr const char* PROGRAM_VERSION = TALLYKEEP_VERSION;

// The status for a command line the program does not understand, as GNU programs use.
constexpr int MISUSE_STATUS = 2;

struct Option {
    std::string_view text;
    CommandAction action;
};

constexpr std::string_view IMPORT_OPTION = "--import-csv";
constexpr std::string_view DRY_RUN_OPTION = "--dry-run";
constexpr std::string_view BACKUP_OPTION = "--backup";
constexpr std::string_view FORCE_OPTION = "--force";

constexpr Option OPTIONS[] = {
    {"--export-csv", CommandAction::ExportCsv},
    {IMPORT_OPTION, CommandAction::ImportCsv},
    {"--check", CommandAction::Check},
    {"--history", CommandAction::History},
    {BACKUP_OPTION, CommandAction::Backup},  // and --force, which goes with it
    {"--help", CommandAction::Help},
    {"--version", CommandAction::Version},
};

void printHelp() {
    std::ostringstream usageText;
    usageText << "Usage: " << PROGRAM_NAME << " [OPTION]\n"
              << "  or:  " << PROGRAM_NAME << " [--dry-run] --import-csv FILE\n"
              << "  or:  " << PROGRAM_NAME << " [--force] --backup DIR\n"
              << "Keep a register of bank accounts, worked on through a numbered menu.\n"
                 "\n"
                 "With no option, the program shows its main menu and reads the operator's\n"
                 "answers from standard input: 1 opens an account, 2 deposits into one,\n"
                 "3 withdraws from one, 4 shows an account's balance, 5 lists every account,\n"
                 "6 closes an account, 7 edits one, and 8 ends the program.\n"
                 "\n"
                 "  --export-csv   write the register to standard output as CSV and exit\n"
                 "  --import-csv FILE\n"
                 "                 append the rows of the CSV file FILE (- for standard input)\n"
                 "                 to the register, all of them or, when any row is wrong,\n"
                 "                 none; every problem is reported with its line and field\n"
                 "  --dry-run      with --import-csv: check the file and say what it would\n"
                 "                 import, without changing any file\n"
                 "  --check        check the register file and its journal, report what is odd\n"
                 "                 in them and exit\n"
                 "  --history [NUMBER]\n"
                 "                 show the journal as a statement, oldest first; with NUMBER,\n"
                 "                 only that account's lines\n"
                 "  --backup DIR   copy the register and its journal, both as of one moment,\n"
                 "                 into the directory DIR as account.dat and account.log\n"
                 "  --force        with --backup: replace the files of an older backup in DIR\n"
                 "  --help         display this help and exit\n"
                 "  --version      output version information and exit\n"
                 "\n"
                 "The register is the file account.dat in the current working directory;\n"
                 "closing an account or importing into it briefly writes a scratch file beside\n"
                 "it, named Temp.dat. and six random characters.\n"
                 "\n"
                 "Every change reported as done (an opening, deposit, withdrawal, edit or\n"
                 "close) also adds one line per record it changed to the journal, account.log\n"
                 "beside account.dat, a CSV file with the header\n"
                 "time,user,program,operation,number,name,type,balance,amount,old_name,\n"
                 "old_type,old_balance. A line is written only once the change is on disk;\n"
                 "when the journal cannot be written, the change stands and the program says\n"
                 "so after its message.\n"
                 "\n"
                 "Exit status: 0 when the menu ends through choice 8 or at the end of input,\n"
                 "or an option did its job; 1 when input ends inside an operation, standard\n"
                 "output cannot be written, an option cannot read the register (or another\n"
                 "copy of the program keeps it locked), --check finds a torn last record or a\n"
                 "journal that is malformed, disagrees with the register or never mentions\n"
                 "one of its records, --history finds no journal, or --import-csv finds a\n"
                 "problem or cannot write the register; 2 for a wrong command line.\n"
                 "\n"
                 "Report bugs through the project's issue tracker.\n";
    (void)writeReportBlock(usageText.view());
}

CommandLine misuse(std::string complaint) {
    CommandLine command;
    command.action = CommandAction::Misuse;
    command.complaint = std::move(complaint);
    return command;
}

// Takes the argument at `i`, and the file after --import-csv (or after its '='), into
// `command`. An empty result: it was understood.
std::string takeArgument(int argc, const char* const* argv, int& i, CommandLine& command) {
    const std::string_view argument = argv[i];
    if (argument == DRY_RUN_OPTION) {
        command.dryRun = true;
        return {};
    }
    if (argument == FORCE_OPTION) {
        command.force = true;
        return {};
    }
    std::optional<CommandAction> action;
    std::string_view file;
    for (const Option& option : OPTIONS) {
        if (option.text == argument) action = option.action;
    }
    // The import's file and the backup's directory: the next argument, or after '='.
    for (const std::string_view withFile : {IMPORT_OPTION, BACKUP_OPTION}) {
        if (argument == withFile) {
            if (i + 1 >= argc) return "option '" + std::string(withFile) + "' requires an argument";
            file = argv[++i];
        } else if (!action && argument.starts_with(withFile) &&
                   argument.substr(withFile.size()).starts_with('=')) {
            action = withFile == IMPORT_OPTION ? CommandAction::ImportCsv : CommandAction::Backup;
            file = argument.substr(withFile.size() + 1);
        }
    }
    if (!action) return "unrecognized option '" + std::string(argument) + "'";
    if (command.action != CommandAction::Menu) return "only one option may be given";
    command.action = *action;
    (action == CommandAction::Backup ? command.backupDirectory : command.importFile) = file;
    return {};
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine command;
    for (int i = 1; i < argc; ++i) {
        // --history takes the next argument as its account number unless it is an option.
        if (command.action == CommandAction::History && !command.account &&
            !std::string_view(argv[i]).starts_with("--")) {
            command.account = parseSignedInt32(argv[i]);
            if (!command.account) {
                return misuse("invalid account number '" + std::string(argv[i]) + "'");
            }
            continue;
        }
        // The program takes no operands but those of its options.
        const std::string_view argument = argv[i];
        if (argument.size() < 2 || argument[0] != '-') {
            return misuse("extra operand '" + std::string(argument) + "'");
        }
        std::string complaint = takeArgument(argc, argv, i, command);
        if (!complaint.empty()) return misuse(std::move(complaint));
    }
    if (command.dryRun && command.action != CommandAction::ImportCsv) {
        return misuse("option '--dry-run' needs --import-csv");
    }
    if (command.force && command.action != CommandAction::Backup) {
        return misuse("option '--force' needs --backup");
    }
    return command;
}

int runCommand(const CommandLine& command) {
    switch (command.action) {
    case CommandAction::Menu:
        return exitCode(runMenu());
    case CommandAction::Help:
        printHelp();
        return exitCode(finishReport(ExitStatus::Done));
    case CommandAction::Version:
        (void)writeReportBlock(std::string(PROGRAM_NAME) + ' ' + PROGRAM_VERSION + '\n');
        return exitCode(finishReport(ExitStatus::Done));
    case CommandAction::ExportCsv:
        return exitCode(exportRegisterCsv());
    case CommandAction::ImportCsv:
        return exitCode(importRegisterCsv(command.importFile, command.dryRun));
    case CommandAction::Check:
        return exitCode(checkRegister());
    case CommandAction::History:
        return exitCode(showHistory(command.account));
    case CommandAction::Backup:
        return exitCode(backupRegister(command.backupDirectory, command.force));
    case CommandAction::Misuse:
        std::cerr << PROGRAM_NAME << ": " << command.complaint << '\n'
                  << "Try '" << PROGRAM_NAME << " --help' for more information.\n";
        return MISUSE_STATUS;
    }
    return MISUSE_STATUS;
}
