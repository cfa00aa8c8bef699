#include "shell/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/number_parse.h"
#include "console/program_identity.h"
#include "operations/import/register_import.h"
#include "operations/operations.h"
#include "operations/reports/register_backup.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"
#include "shell/menu.h"

namespace {

constexpr const char* PROGRAM_VERSION = TALLYKEEP_VERSION;
// The LICENSE file's copyright line, as the build read it.
constexpr const char* PROGRAM_COPYRIGHT = TALLYKEEP_COPYRIGHT;

ExitStatus printHelp();
ExitStatus printVersion();

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
}

std::string takeImportFile(std::string_view file, CommandLine& command) {
    command.importFile = file;
    return {};
}

std::string takeBackupDirectory(std::string_view directory, CommandLine& command) {
    command.backupDirectory = directory;
    return {};
}

std::string takeStoreFile(std::string_view file, CommandLine& command) {
    if (file.empty()) return "invalid register file " + quoted(file);
    command.storeFile = file;
    return {};
}

std::string takeAccountNumber(std::string_view number, CommandLine& command) {
    command.account = parseSignedInt32(number);
    if (!command.account) return "invalid account number " + quoted(number);
    return {};
}

std::string takeDay(std::string_view text, std::optional<LocalDay>& day) {
    day = parseLocalDay(text);
    if (!day) return "invalid date " + quoted(text);
    return {};
}

std::string takeSince(std::string_view text, CommandLine& command) {
    return takeDay(text, command.period.since);
}

std::string takeUntil(std::string_view text, CommandLine& command) {
    return takeDay(text, command.period.until);
}

// In the order --help lists them, which is also the order of an ambiguous prefix's
// possibilities.
constexpr OptionRow OPTIONS[] = {
    {.name = "--export-csv",
     .help = "write the register to standard output as CSV and exit\n",
     .run = [](const CommandLine&) { return exportRegisterCsv(); }},
    {.name = "--import-csv",
     .argument = OptionArgument::Required,
     .argumentName = "FILE",
     .help = "append the rows of the CSV file FILE (- for standard input)\n"
             "to the register, all of them or, when any row is wrong,\n"
             "none; every problem is reported with its line and field\n",
     .take = takeImportFile,
     .run =
         [](const CommandLine& command) {
             return importRegisterCsv(command.importFile, command.dryRun);
         }},
    {.name = "--dry-run",
     .help = "with --import-csv: check the file and say what it would\n"
             "import, without changing any file\n",
     .flag = &CommandLine::dryRun,
     .modifies = "--import-csv"},
    {.name = "--check",
     .help = "check the register file and its journal, report what is odd\n"
             "in them and exit\n",
     .run = [](const CommandLine&) { return checkRegister(); }},
    {.name = "--history",
     .argument = OptionArgument::Optional,
     .argumentName = "NUMBER",
     .help = "show the journal as a statement, oldest first; with NUMBER,\n"
             "only that account's lines\n",
     .take = takeAccountNumber,
     .run =
         [](const CommandLine& command) { return showHistory(command.account, command.period); }},
    {.name = "--since",
     .needsJobArgument = true,
     .argument = OptionArgument::Required,
     .argumentName = "DATE",
     .help = "with --history NUMBER: only the rows from the local day DATE\n"
             "(YYYY-MM-DD) on, then the period's balances and sums\n",
     .take = takeSince,
     .flag = &CommandLine::sinceGiven,
     .modifies = "--history"},
    {.name = "--until",
     .needsJobArgument = true,
     .argument = OptionArgument::Required,
     .argumentName = "DATE",
     .help = "with --history NUMBER: only the rows up to the end of the\n"
             "local day DATE, then the period's balances and sums\n",
     .take = takeUntil,
     .flag = &CommandLine::untilGiven,
     .modifies = "--history"},
    {.name = "--backup",
     .argument = OptionArgument::Required,
     .argumentName = "DIR",
     .help = "copy the register and its journal, both as of one moment,\n"
             "into the directory DIR under their own names\n",
     .take = takeBackupDirectory,
     .run =
         [](const CommandLine& command) {
             return backupRegister(command.backupDirectory, command.force);
         }},
    {.name = "--force",
     .help = "with --backup: replace the files of an older backup in DIR\n",
     .flag = &CommandLine::force,
     .modifies = "--backup"},
    {.name = "--file",
     .shortName = 'f',
     .argument = OptionArgument::Required,
     .argumentName = "FILE",
     .help = "use the register in FILE, for the menu or any option,\n"
             "instead of account.dat in the current directory\n",
     .take = takeStoreFile,
     .modifies = ANY_JOB},
    {.name = "--help",
     .shortName = 'h',
     .help = "display this help and exit\n",
     .run = [](const CommandLine&) { return printHelp(); }},
    {.name = "--version",
     .shortName = 'V',
     .help = "output version information and exit\n",
     .run = [](const CommandLine&) { return printVersion(); }},
};

// Each row is a job, a modifier or a setting and holds what its parsing, its work and
// --help need, so a new row that misses one does not build. A setting is nothing but its
// argument.
constexpr bool isWhole(const OptionRow& row) {
    const bool takesArgument = row.argument != OptionArgument::None;
    const bool kindIsWhole = isSetting(row) ? row.run == nullptr && row.flag == nullptr &&
                                                  row.argument == OptionArgument::Required
                                            : (row.run == nullptr) != (row.flag == nullptr) &&
                                                  (row.flag == nullptr) == row.modifies.empty();
    // A modifier's argument, if it has one, is always given: an optional one would take
    // the word its job meant for itself.
    const bool modifierArgumentIsWhole = row.flag == nullptr ||
                                         row.argument != OptionArgument::Optional;
    const bool needsIsWhole = !row.needsJobArgument || row.flag != nullptr;
    return kindIsWhole && modifierArgumentIsWhole && needsIsWhole &&
           takesArgument == (row.take != nullptr) && takesArgument != row.argumentName.empty() &&
           row.name.starts_with("--") && row.help.ends_with('\n');
}
static_assert(std::ranges::all_of(OPTIONS, isWhole),
              "an option row is not a whole job, modifier or setting");

// Where the help's texts start, after a row's name and argument.
constexpr std::size_t HELP_COLUMN = 17;

std::string optionHeading(const OptionRow& row) {
    std::string heading = "  ";
    if (row.shortName != '\0') heading += {'-', row.shortName, ',', ' '};
    heading += row.name;
    if (row.argument == OptionArgument::Required) {
        heading += ' ';
        heading += row.argumentName;
    } else if (row.argument == OptionArgument::Optional) {
        heading += " [";
        heading += row.argumentName;
        heading += ']';
    }
    return heading;
}

// The option list of --help: each row's heading, and its help from HELP_COLUMN on (on a
// line of its own when the heading leaves no two spaces before it).
std::string optionList() {
    std::string list;
    for (const OptionRow& row : OPTIONS) {
        std::string heading = optionHeading(row);
        if (heading.size() + 2 > HELP_COLUMN) {
            heading += '\n';
            heading.append(HELP_COLUMN, ' ');
        } else {
            heading.resize(HELP_COLUMN, ' ');
        }
        list += heading;
        std::string_view help = row.help;
        bool first = true;
        while (!help.empty()) {
            const std::size_t end = help.find('\n') + 1;
            if (!first) list.append(HELP_COLUMN, ' ');
            list += help.substr(0, end);
            help.remove_prefix(end);
            first = false;
        }
    }
    return list;
}

ExitStatus printHelp() {
    const std::string name = PROGRAM_NAME;
    const std::string text =
        "Usage: " + name + " [OPTION]\n" + "  or:  " + name + " [--dry-run] --import-csv FILE\n" +
        "  or:  " + name +
        " [--force] --backup DIR\n"
        "  or:  " +
        name +
        " --history NUMBER [--since DATE] [--until DATE]\n"
        "Keep a register of bank accounts, worked on through a numbered menu.\n"
        "\n"
        "With no option, the program shows its main menu and reads the operator's\n"
        "answers from standard input: 1 opens an account, 2 deposits into one,\n"
        "3 withdraws from one, 4 shows an account's balance, 5 lists every account,\n"
        "6 closes an account, 7 edits one, and 8 ends the program.\n"
        "\n" +
        optionList() +
        "\n"
        "The register is the file account.dat in the current working directory, or\n"
        "the file that -f or the environment variable TALLYKEEP_FILE names (its\n"
        "journal then takes that file's name with .log in place of .dat, or added);\n"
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
        "one of its records, --history finds no journal, --import-csv finds a\n"
        "problem or cannot write the register, or --backup is refused or cannot\n"
        "write its copies; 2 for a wrong command line.\n"
        "\n"
        "Report bugs through the project's issue tracker.\n"
        "Full documentation: see " +
        name + "(1).\n";
    (void)writeReportBlock(text);
    return finishReport(ExitStatus::Done);
}

ExitStatus printVersion() {
    (void)writeReportBlock(std::string(PROGRAM_NAME) + ' ' + PROGRAM_VERSION + '\n' +
                           PROGRAM_COPYRIGHT +
                           "\n"
                           "License MIT: <https://opensource.org/licenses/MIT>\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n");
    return finishReport(ExitStatus::Done);
}

CommandLine misuse(std::string complaint) {
    CommandLine command;
    command.complaint = std::move(complaint);
    return command;
}

// The row a long option names: its full name, or a prefix of exactly one row's, as
// getopt_long takes them. Null, with the complaint, when there is none.
const OptionRow* findLongOption(std::string_view argument, std::string_view name,
                                std::string& complaint) {
    std::vector<const OptionRow*> candidates;
    // "--=..." names no option at all, not every one.
    if (name == "--") {
        complaint = "unrecognized option " + quoted(argument);
        return nullptr;
    }
    for (const OptionRow& row : OPTIONS) {
        if (row.name == name) return &row;
        if (row.name.starts_with(name)) candidates.push_back(&row);
    }
    if (candidates.size() == 1) return candidates.front();
    if (candidates.empty()) {
        complaint = "unrecognized option " + quoted(argument);
    } else {
        complaint = "option " + quoted(argument) + " is ambiguous; possibilities:";
        for (const OptionRow* row : candidates) {
            complaint += ' ';
            complaint += quoted(row->name);
        }
    }
    return nullptr;
}

const OptionRow* findShortOption(std::string_view argument, std::string& complaint) {
    for (const OptionRow& row : OPTIONS) {
        if (row.shortName != '\0' && argument.size() == 2 && argument[1] == row.shortName) {
            return &row;
        }
    }
    complaint = "unrecognized option " + quoted(argument);
    return nullptr;
}

std::string_view jobArgumentName(std::string_view job) {
    const auto* row = std::ranges::find(OPTIONS, job, &OptionRow::name);
    return row == std::end(OPTIONS) ? std::string_view() : row->argumentName;
}

bool isShortOption(std::string_view argument) {
    return std::ranges::any_of(OPTIONS, [&](const OptionRow& row) {
        return row.shortName != '\0' && argument.size() == 2 && argument[1] == row.shortName;
    });
}

// Takes the option at `i` (and the word after it, for a required argument given so) into
// `command`. `waiting` is set to a job whose optional argument may be the next word. An
// empty result: it was understood.
std::string takeOption(int argc, const char* const* argv, int& i, CommandLine& command,
                       const OptionRow*& waiting) {
    const std::string_view argument = argv[i];
    std::string complaint;
    std::optional<std::string_view> value;
    const OptionRow* row = nullptr;
    if (argument.starts_with("--")) {
        const std::size_t equals = argument.find('=');
        if (equals != std::string_view::npos) value = argument.substr(equals + 1);
        row = findLongOption(argument, argument.substr(0, equals), complaint);
    } else {
        row = findShortOption(argument, complaint);
    }
    if (row == nullptr) return complaint;
    if (value && row->argument == OptionArgument::None) {
        return "option " + quoted(row->name) + " doesn't allow an argument";
    }
    if (!value && row->argument == OptionArgument::Required) {
        if (i + 1 >= argc) return "option " + quoted(row->name) + " requires an argument";
        value = argv[++i];
    }
    if (isSetting(*row)) return row->take(*value, command);
    if (row->flag != nullptr) {
        command.*(row->flag) = true;
        return value ? row->take(*value, command) : std::string();
    }
    if (command.job != nullptr) return "only one option may be given";
    command.job = row;
    command.jobArgumentGiven = value.has_value();
    if (value) return row->take(*value, command);
    if (row->argument == OptionArgument::Optional) waiting = row;
    return {};
}

// What is wrong with the modifiers given: one without its job (or its job's argument), or
// a period that ends before it begins. Empty when nothing is.
std::string modifierComplaint(const CommandLine& command) {
    for (const OptionRow& row : OPTIONS) {
        if (row.flag == nullptr || !(command.*(row.flag))) continue;
        if (command.job == nullptr || command.job->name != row.modifies ||
            (row.needsJobArgument && !command.jobArgumentGiven)) {
            std::string complaint = "option " + quoted(row.name) + " needs ";
            complaint += row.modifies;
            if (row.needsJobArgument) {
                complaint += ' ';
                complaint += jobArgumentName(row.modifies);
            }
            return complaint;
        }
    }
    if (command.period.since && command.period.until &&
        *command.period.since > *command.period.until) {
        return "option '--since' names a day after that of '--until'";
    }
    return {};
}

}  // namespace

std::span<const OptionRow> optionRows() { return OPTIONS; }

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine command;
    bool optionsEnded = false;
    const OptionRow* waiting = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        const bool isOption = !optionsEnded && argument.size() >= 2 && argument[0] == '-';
        // An optional argument is the next word unless that is a long option or a short
        // one the table has: a negative account number begins with a single '-'.
        const OptionRow* const job = std::exchange(waiting, nullptr);
        if (job != nullptr &&
            !(isOption && (argument.starts_with("--") || isShortOption(argument)))) {
            command.jobArgumentGiven = true;
            std::string complaint = job->take(argument, command);
            if (!complaint.empty()) return misuse(std::move(complaint));
            continue;
        }
        // The program takes no operands but those of its options.
        if (!isOption) return misuse("extra operand " + quoted(argument));
        std::string complaint = takeOption(argc, argv, i, command, waiting);
        if (!complaint.empty()) return misuse(std::move(complaint));
    }
    std::string complaint = modifierComplaint(command);
    if (!complaint.empty()) return misuse(std::move(complaint));
    return command;
}

ExitStatus runCommand(const CommandLine& command) {
    if (!command.complaint.empty()) {
        std::cerr << PROGRAM_NAME << ": " << command.complaint << '\n'
                  << "Try '" << PROGRAM_NAME << " --help' for more information.\n";
        return ExitStatus::Misuse;
    }
    if (!command.storeFile.empty()) {
        useRegister(command.storeFile);
    } else if (const char* named = std::getenv(STORE_FILE_VARIABLE);
               named != nullptr && *named != '\0') {
        useRegister(named);
    }
    if (command.job == nullptr) return runMenu();
    return command.job->run(command);
}
