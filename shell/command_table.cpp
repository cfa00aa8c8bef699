// The tables of the command line: every option and every command, with how each takes
// its arguments and what job it runs. The parser, the dispatch, --help and the bash
// completion read them, so a job is added here and nowhere else.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/number_parse.h"
#include "operations/backup/register_backup.h"
#include "operations/commands/commands.h"
#include "operations/import/register_import.h"
#include "operations/reports/register_reports.h"
#include "shell/command_help.h"
#include "shell/command_line.h"

namespace {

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

std::string takeOtherAccount(std::string_view number, CommandLine& command) {
    const std::optional<std::int32_t> parsed = parseSignedInt32(number);
    if (!parsed) return "invalid account number " + quoted(number);
    command.otherAccount = *parsed;
    return {};
}

std::string takeAmount(std::string_view amount, CommandLine& command) {
    const std::optional<std::int32_t> parsed = parseSignedInt32(amount);
    if (!parsed) return "invalid amount " + quoted(amount);
    command.amount = *parsed;
    return {};
}

std::string takeName(std::string_view name, CommandLine& command) {
    command.name = name;
    return {};
}

std::string takeType(std::string_view type, CommandLine& command) {
    command.type = type;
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

// The jobs that an option and a command both name.
ExitStatus runExport(const CommandLine& /*command*/) { return exportRegisterCsv(); }

ExitStatus runImport(const CommandLine& command) {
    return importRegisterCsv(command.importFile, command.dryRun);
}

ExitStatus runCheck(const CommandLine& command) {
    return command.json ? checkRegisterJson() : checkRegister();
}

ExitStatus runHistory(const CommandLine& command) {
    return command.json ? showHistoryJson(command.account, command.period)
                        : showHistory(command.account, command.period);
}

ExitStatus runBackup(const CommandLine& command) {
    return backupRegister(command.backupDirectory, command.force);
}

// In the order --help lists them, which is also the order of an ambiguous prefix's
// possibilities.
constexpr OptionRow OPTIONS[] = {
    {.name = "--export-csv",
     .help = "write the register to standard output as CSV and exit\n",
     .run = runExport},
    {.name = "--import-csv",
     .argument = OptionArgument::Required,
     .argumentName = "FILE",
     .help = "append the rows of the CSV file FILE (- for standard input)\n"
             "to the register, all of them or, when any row is wrong,\n"
             "none; every problem is reported with its line and field\n",
     .take = takeImportFile,
     .run = runImport},
    {.name = "--dry-run",
     .help = "with --import-csv: check the file and say what it would\n"
             "import, without changing any file\n",
     .flag = &CommandLine::dryRun,
     .modifies = "--import-csv import"},
    {.name = "--check",
     .help = "check the register file and its journal, report what is odd\n"
             "in them and exit\n",
     .run = runCheck},
    {.name = "--history",
     .argument = OptionArgument::Optional,
     .argumentName = "NUMBER",
     .help = "show the journal as a statement, oldest first; with NUMBER,\n"
             "only that account's lines\n",
     .take = takeAccountNumber,
     .run = runHistory},
    {.name = "--since",
     .needsJobArgument = true,
     .argument = OptionArgument::Required,
     .argumentName = "DATE",
     .help = "with --history NUMBER: only the rows from the local day DATE\n"
             "(YYYY-MM-DD) on, then the period's balances and sums\n",
     .take = takeSince,
     .flag = &CommandLine::sinceGiven,
     .modifies = "--history history"},
    {.name = "--until",
     .needsJobArgument = true,
     .argument = OptionArgument::Required,
     .argumentName = "DATE",
     .help = "with --history NUMBER: only the rows up to the end of the\n"
             "local day DATE, then the period's balances and sums\n",
     .take = takeUntil,
     .flag = &CommandLine::untilGiven,
     .modifies = "--history history"},
    {.name = "--backup",
     .argument = OptionArgument::Required,
     .argumentName = "DIR",
     .help = "copy the register and its journal, both as of one moment,\n"
             "into the directory DIR under their own names\n",
     .take = takeBackupDirectory,
     .run = runBackup},
    {.name = "--force",
     .help = "with --backup: replace the files of an older backup in DIR\n",
     .flag = &CommandLine::force,
     .modifies = "--backup backup"},
    {.name = "--json",
     .help = "with the command show, list, history or check: write JSON,\n"
             "one object per line\n",
     .flag = &CommandLine::json,
     .modifies = "show list history check",
     .needs = "show, list, history or check"},
    {.name = "--file",
     .shortName = 'f',
     .argument = OptionArgument::Required,
     .argumentName = "FILE",
     .help = "use the register in FILE, for the menu, any option or any\n"
             "command, instead of account.dat in the current directory\n",
     .take = takeStoreFile,
     .modifies = ANY_JOB},
    {.name = "--help",
     .shortName = 'h',
     .help = "display this help and exit\n",
     .run = [](const CommandLine& /*command*/) { return printHelp(); }},
    {.name = "--version",
     .shortName = 'V',
     .help = "output version information and exit\n",
     .run = [](const CommandLine& /*command*/) { return printVersion(); }},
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

constexpr Operand NUMBER{"NUMBER", takeAccountNumber};
constexpr Operand AMOUNT{"AMOUNT", takeAmount};
constexpr Operand NAME{"NAME", takeName};
constexpr Operand TYPE{"TYPE", takeType};

// In the order --help lists them. The names are whole words: a command is never
// abbreviated, so a script's word means the same in every later version.
constexpr CommandRow COMMANDS[] = {
    {.name = "open",
     .operands = {NUMBER, NAME, TYPE, AMOUNT},
     .help = "open the account NUMBER for NAME, of TYPE C or S, with AMOUNT\n",
     .run =
         [](const CommandLine& command) {
             return openCommand(*command.account, command.name, command.type, command.amount);
         }},
    {.name = "deposit",
     .operands = {NUMBER, AMOUNT},
     .help = "pay AMOUNT into the account NUMBER\n",
     .run =
         [](const CommandLine& command) {
             return depositCommand(*command.account, command.amount);
         }},
    {.name = "withdraw",
     .operands = {NUMBER, AMOUNT},
     .help = "take AMOUNT out of the account NUMBER\n",
     .run =
         [](const CommandLine& command) {
             return withdrawCommand(*command.account, command.amount);
         }},
    {.name = "transfer",
     .operands = {{"FROM", takeAccountNumber}, {"TO", takeOtherAccount}, AMOUNT},
     .help = "move AMOUNT from the account FROM to the account TO: both\n"
             "change, or neither does\n",
     .run =
         [](const CommandLine& command) {
             return transferCommand(*command.account, command.otherAccount, command.amount);
         }},
    {.name = "edit",
     .operands = {NUMBER, NAME, TYPE},
     .help = "give the account NUMBER the name NAME and the TYPE C or S\n",
     .run =
         [](const CommandLine& command) {
             return editCommand(*command.account, command.name, command.type);
         }},
    {.name = "close",
     .operands = {NUMBER},
     .help = "close the account NUMBER\n",
     .run = [](const CommandLine& command) { return closeCommand(*command.account); }},
    {.name = "show",
     .operands = {NUMBER},
     .help = "show the account NUMBER\n",
     .run =
         [](const CommandLine& command) {
             return command.json ? showCommandJson(*command.account)
                                 : showCommand(*command.account);
         }},
    {.name = "list",
     .help = "list every account\n",
     .run =
         [](const CommandLine& command) {
             return command.json ? listCommandJson() : listCommand();
         }},
    {.name = "history",
     .operands = {NUMBER},
     .optional = 1,
     .help = "the same as --history\n",
     .run = runHistory},
    {.name = "export", .help = "the same as --export-csv\n", .run = runExport},
    {.name = "import",
     .operands = {{"FILE", takeImportFile}},
     .help = "the same as --import-csv FILE\n",
     .run = runImport},
    {.name = "check", .help = "the same as --check\n", .run = runCheck},
    {.name = "backup",
     .operands = {{"DIR", takeBackupDirectory}},
     .help = "the same as --backup DIR\n",
     .run = runBackup},
};

constexpr std::size_t countOperands(const CommandRow& row) {
    std::size_t count = 0;
    while (count < MAX_OPERANDS && row.operands[count].take != nullptr) ++count;
    return count;
}

constexpr bool isWholeCommand(const CommandRow& row) {
    const std::size_t count = countOperands(row);
    bool operandsWhole = row.optional <= count;
    for (std::size_t i = 0; i < MAX_OPERANDS; ++i) {
        operandsWhole = operandsWhole && (i < count) != row.operands[i].name.empty();
    }
    return operandsWhole && !row.name.empty() && !row.name.starts_with('-') && row.run != nullptr &&
           row.help.ends_with('\n');
}
static_assert(std::ranges::all_of(COMMANDS, isWholeCommand),
              "a command row is not a whole command");

}  // namespace

std::span<const OptionRow> optionRows() { return OPTIONS; }

std::span<const CommandRow> commandRows() { return COMMANDS; }

std::size_t operandCount(const CommandRow& row) { return countOperands(row); }
