// The tables of the command line: every option and every command, with how each takes
// its arguments and what job it runs. The parser, the dispatch, --help and the bash
// completion read them, so a job is added here and nowhere else.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "console/number_parse.h"
#include "console/terminal_width.h"
#include "operations/backup/register_backup.h"
#include "operations/check/register_check.h"
#include "operations/commands.h"
#include "operations/import/register_import.h"
#include "operations/journal_line.h"
#include "operations/reports/register_reports.h"
#include "shell/command_help.h"
#include "shell/command_line.h"

namespace {

// The text of a whole number's range, for the complaints and the help.
std::string rangeText(std::int64_t low) {
    // The upper end is fixed at the largest 32-bit value, so a caller names only the low end: a
    // low of 0 gives "a whole number from 0 to 2147483647".
    std::string text = "a whole number from ";
    text += std::to_string(low);
    text += " to ";
    text += std::to_string(std::numeric_limits<std::int32_t>::max());
    return text;
}

// "invalid WHAT 'WORD': not a whole number from LOW to HIGH"
std::string outOfRange(std::string_view what, std::string_view word, std::int64_t low) {
    // For the amount 0 this builds "invalid amount '0': not a whole number from 1 to 2147483647".
    // It carries neither the program name nor a newline, as CommandLine::complaint asks.
    std::string complaint = "invalid ";
    complaint += what;
    complaint += ' ';
    complaint += quoted(word);
    complaint += ": not ";
    complaint += rangeText(low);
    return complaint;
}

// An empty file or directory name names nothing: it is a wrong command line, not a file
// the register's code could fail to open.
std::string emptyName(std::string_view what) {
    return "invalid " + std::string(what) + " " + quoted("");
}

// Serves both --import-csv and import, so runImport finds the file in the same field either way.
// The word is only stored: a file that cannot be opened is not noticed here.
std::string takeImportFile(std::string_view file, CommandLine& command) {
    if (file.empty()) return emptyName("import file");
    command.importFile = file;
    return {};
}

// The one taker behind --backup and backup; runBackup reads the directory from here together with
// --force.
std::string takeBackupDirectory(std::string_view directory, CommandLine& command) {
    if (directory.empty()) return emptyName("backup directory");
    command.backupDirectory = directory;
    return {};
}

std::string takeStoreFile(std::string_view file, CommandLine& command) {
    // An empty storeFile stands for "not given", so an empty word let through here would be
    // mistaken for no --file at all.
    if (file.empty()) return emptyName("register file");
    command.storeFile = file;
    return {};
}

// Takes the argument of --history, the NUMBER of the commands and a transfer's FROM, all into the
// same field. An absent --history argument leaves the field empty, which asks for every account.
std::string takeAccountNumber(std::string_view number, CommandLine& command) {
    // Assigned before the test, so a word that does not parse leaves the account empty rather than
    // holding an earlier value.
    command.account = parseSignedInt32(number);
    if (!command.account) {
        // Zero and negative numbers are account numbers too, so the range in the complaint starts
        // at the lowest 32-bit value and not at 1.
        return outOfRange("account number", number, std::numeric_limits<std::int32_t>::min());
    }
    return {};
}

// A transfer's TO: any account but its FROM.
std::string takeOtherAccount(std::string_view number, CommandLine& command) {
    const std::optional<std::int32_t> parsed = parseSignedInt32(number);
    if (!parsed) {
        return outOfRange("account number", number, std::numeric_limits<std::int32_t>::min());
    }
    // Counts on FROM having been taken already: the transfer row lists it first. With TO taken
    // first, the account would still be empty and no number would equal it. The parsed numbers are
    // compared, not the words, so "transfer 7 7 100" is refused here.
    if (parsed == command.account) return "TO " + quoted(number) + " is the same account as FROM";
    command.otherAccount = *parsed;
    return {};
}

// An amount paid in, taken out or moved: nothing or less is no change a script means.
std::string takeAmount(std::string_view amount, CommandLine& command) {
    const std::optional<std::int32_t> parsed = parseSignedInt32(amount);
    // The parse is tested first, so the value is read only when there is one. A word that is no
    // number, one too large for 32 bits, 0 and -5 all get the same complaint, with 1 as the low
    // end.
    if (!parsed || *parsed < 1) return outOfRange("amount", amount, 1);
    command.amount = *parsed;
    return {};
}

// A new account's first balance, which may be nothing but never below it.
std::string takeOpeningAmount(std::string_view amount, CommandLine& command) {
    const std::optional<std::int32_t> parsed = parseSignedInt32(amount);
    // Differs from takeAmount only at zero: "open 5 Eve S 0" passes here, while "deposit 7 0" is
    // refused there.
    if (!parsed || *parsed < 0) return outOfRange("amount", amount, 0);
    command.amount = *parsed;
    return {};
}

// Refuses nothing: the name is kept as given, and the limits that NAME's help states are not
// applied at this point. Code that reads the field cannot count on them having been checked by the
// parse.
std::string takeName(std::string_view name, CommandLine& command) {
    command.name = name;
    return {};
}

// Kept as typed, with neither its length checked nor its letter upper-cased here.
std::string takeType(std::string_view type, CommandLine& command) {
    command.type = type;
    return {};
}

// Shared by --since and --until, which pass in their own end of the period. On a word that is no
// day, that end is left empty. A day after today is accepted, unlike in takeValueDate.
std::string takeDay(std::string_view text, std::optional<LocalDay>& day) {
    day = parseLocalDay(text);
    if (!day) return "invalid date " + quoted(text);
    return {};
}

std::string takeMemo(std::string_view text, CommandLine& command) {
    // An empty answer from memoProblem means the memo is acceptable; otherwise its text becomes
    // the end of the complaint, and the memo field stays as it was.
    if (const std::string why = memoProblem(text); !why.empty()) {
        return "invalid memo: " + why;
    }
    command.memo = text;
    return {};
}

// Today, on the local calendar.
LocalDay localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // A tm counts years from 1900 and months from 0, so 127, 2, 15 becomes 2027, 3, 15. The day of
    // the month already counts from 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// A change's value date: a day of the calendar, not after today.
std::string takeValueDate(std::string_view text, CommandLine& command) {
    const std::optional<LocalDay> day = parseLocalDay(text);
    if (!day) return "invalid date " + quoted(text) + ": not a day written YYYY-MM-DD";
    // The comparison is strict, so today itself is accepted. Today is the local day, so the same
    // date can be refused in one time zone and accepted in another.
    if (*day > localToday()) return "invalid date " + quoted(text) + ": after today";
    // The text is stored, not the parsed day, because the date travels on as a string; by this
    // point it is known to be a day that is not after today.
    command.date = text;
    return {};
}

// Hands the memo and date to each of the six changing commands; an empty string in either place
// means it was not given. The values go by position, and both are strings, so swapping them would
// still compile.
ChangeNote noteOf(const CommandLine& command) { return {command.memo, command.date}; }

// Fills only the start of the period; that the option was given is recorded apart, through the
// sinceGiven flag of its row.
std::string takeSince(std::string_view text, CommandLine& command) {
    return takeDay(text, command.period.since);
}

// Does not compare the day with --since, so the two options may come in either order and a period
// that ends before it starts is not refused here.
std::string takeUntil(std::string_view text, CommandLine& command) {
    return takeDay(text, command.period.until);
}

// The command whose help `help COMMAND` asks for.
std::string takeHelpTopic(std::string_view word, CommandLine& command) {
    std::string complaint;
    // findCommand returns null and fills the complaint when the word fits no single command, so
    // one call settles both results. "dep" finds deposit, while "e" is refused because edit and
    // export both begin with it.
    command.helpTopic = findCommand(word, complaint);
    return complaint;
}

// --help, -h and `help`: the program's help, or a command's.
ExitStatus runHelp(const CommandLine& command) {
    // A null topic is the ordinary case of no command named, and asks for the program's own help.
    return command.helpTopic != nullptr ? printCommandHelp(*command.helpTopic) : printHelp();
}

std::string takeWidth(std::string_view text, CommandLine& command) {
    const std::optional<std::int32_t> width = parseSignedInt32(text);
    // The limit is cast to a signed type so that a negative width compares as negative. Compared
    // as unsigned, -1 would turn into a huge number and pass as wide enough.
    if (!width || *width < static_cast<std::int32_t>(NARROWEST_TERMINAL)) {
        return "invalid width " + quoted(text) + ": at least " +
               std::to_string(NARROWEST_TERMINAL) + " columns";
    }
    // The width is at least NARROWEST_TERMINAL here, so turning it unsigned cannot change its
    // value.
    command.width = static_cast<std::size_t>(*width);
    return {};
}

// The jobs that an option and a command both name.
ExitStatus runExport(const CommandLine& /*command*/) { return exportRegisterCsv(); }

ExitStatus runImport(const CommandLine& command) {
    // Passes duplicates, the flag of --duplicates, and not duplicate, which belongs to open. The
    // two flags here are both bool, so their order matters and the compiler would not notice a
    // swap.
    return importRegisterCsv(command.importFile, command.dryRun, command.duplicates);
}

// The flag is false unless --json was given, so a job that --json does not go with gets the text
// form.
ReportForm formOf(const CommandLine& command) {
    return command.json ? ReportForm::Json : ReportForm::Text;
}

// Runs for both --check and check. The --json row names only the command, so the option form
// reports as text.
ExitStatus runCheck(const CommandLine& command) { return checkRegister(formOf(command)); }

ExitStatus runHistory(const CommandLine& command) {
    // An empty account shows the lines of every account. --since and --until need the job's
    // argument, so a bounded period comes with an account; --width has no such condition.
    return showHistory(command.account, command.period, command.width, formOf(command));
}

ExitStatus runBackup(const CommandLine& command) {
    return backupRegister(command.backupDirectory, command.force);
}

// The commands that change the register, which take a memo and a value date.
constexpr std::string_view CHANGES = "open deposit withdraw transfer edit close";
// What --memo and --date say they need when given without a change. Left out, the complaint would
// name only the first job, "open". Nothing checks this wording against CHANGES, so a command added
// to one must be added to the other.
constexpr std::string_view CHANGES_NAMED = "open, deposit, withdraw, transfer, edit or close";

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
     .help = "with import or close: say what it would do, change nothing\n",
     .flag = &CommandLine::dryRun,
     .modifies = "--import-csv import close"},
    {.name = "--duplicates",
     .help = "with import: import rows of numbers held already or repeated\n",
     .flag = &CommandLine::duplicates,
     .modifies = "--import-csv import"},
    {.name = "--duplicate",
     .help = "with open: open another record of a number held already\n",
     .flag = &CommandLine::duplicate,
     .modifies = "open"},
    {.name = "--memo",
     .argument = OptionArgument::Required,
     .argumentName = "TEXT",
     .help = "with a change: keep TEXT (200 bytes of UTF-8) on its lines\n",
     .take = takeMemo,
     .flag = &CommandLine::memoGiven,
     .modifies = CHANGES,
     .needs = CHANGES_NAMED},
    {.name = "--date",
     .argument = OptionArgument::Required,
     .argumentName = "DATE",
     .help = "with a change: its value date, YYYY-MM-DD, not after today\n",
     .take = takeValueDate,
     .flag = &CommandLine::dateGiven,
     .modifies = CHANGES,
     .needs = CHANGES_NAMED},
    {.name = "--check",
     .help = "check the register and its journal, report what is odd\n",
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
     .help = "with history NUMBER: the rows from the local day DATE on\n",
     .take = takeSince,
     .flag = &CommandLine::sinceGiven,
     .modifies = "--history history"},
    {.name = "--until",
     .needsJobArgument = true,
     .argument = OptionArgument::Required,
     .argumentName = "DATE",
     .help = "with history NUMBER: the rows up to the end of the day DATE\n",
     .take = takeUntil,
     .flag = &CommandLine::untilGiven,
     .modifies = "--history history"},
    {.name = "--width",
     .argument = OptionArgument::Required,
     .argumentName = "N",
     .help = "with --history: fit the statement's rows to N columns (80 or\n"
             "more), as on a terminal of that width\n",
     .take = takeWidth,
     .flag = &CommandLine::widthGiven,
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
     .answersAtOnce = true,
     .help = "display this help (after a command: its help) and exit\n",
     .run = runHelp},
    {.name = "--version",
     .shortName = 'V',
     .answersAtOnce = true,
     .help = "output version information and exit\n",
     .run = [](const CommandLine& /*command*/) { return printVersion(); }},
};

// Each row is a job, a modifier or a setting and holds what its parsing, its work and
// --help need, so a new row that misses one does not build. A setting is nothing but its
// argument.
constexpr bool isWhole(const OptionRow& row) {
    // Looks at one row at a time, and not at shortName, answersAtOnce or needs; a repeated name or
    // a wrong value in those fields still builds.
    const bool takesArgument = row.argument != OptionArgument::None;
    // A setting has neither work nor flag and must take an argument. Any other row has exactly one
    // of run and flag, and names jobs in modifies exactly when it has the flag. So --dry-run
    // passes with a flag and jobs, --check with run alone, and a row with both run and flag fails.
    const bool kindIsWhole = isSetting(row) ? row.run == nullptr && row.flag == nullptr &&
                                                  row.argument == OptionArgument::Required
                                            : (row.run == nullptr) != (row.flag == nullptr) &&
                                                  (row.flag == nullptr) == row.modifies.empty();
    // A modifier's argument, if it has one, is always given: an optional one would take
    // the word its job meant for itself.
    const bool modifierArgumentIsWhole = row.flag == nullptr ||
                                         row.argument != OptionArgument::Optional;
    // Only a modifier can ask that its job have an argument; on a job's own row the field would
    // mean nothing.
    const bool needsIsWhole = !row.needsJobArgument || row.flag != nullptr;
    // An argument, the function that takes it and the word shown for it come together or not at
    // all. Without this, a row could promise an argument in the help and have a null pointer to
    // call for it.
    return kindIsWhole && modifierArgumentIsWhole && needsIsWhole &&
           takesArgument == (row.take != nullptr) && takesArgument != row.argumentName.empty() &&
           row.name.starts_with("--") && row.help.ends_with('\n');
}
// Checked while compiling, so a bad row stops the build. The message does not tell which row is at
// fault.
static_assert(std::ranges::all_of(OPTIONS, isWhole),
              "an option row is not a whole job, modifier or setting");

// The range is written out by hand and must agree with the one takeAccountNumber accepts.
constexpr Operand NUMBER{"NUMBER", takeAccountNumber,
                         "an account: a whole number from -2147483648 to 2147483647\n"};
constexpr Operand AMOUNT{"AMOUNT", takeAmount, "a whole number from 1 to 2147483647\n"};
// Shows the same word as AMOUNT but takes zero as well; giving open the plain AMOUNT would refuse
// an account opened with nothing in it.
constexpr Operand OPENING_AMOUNT{"AMOUNT", takeOpeningAmount,
                                 "the first balance: a whole number from 0 to 2147483647\n"};
constexpr Operand NAME{"NAME", takeName,
                       "the holder's name: at most 49 bytes, no control character\n"};
constexpr Operand TYPE{"TYPE", takeType,
                       "one byte that is no control character, as C or S, upper-cased\n"};

// In the order --help lists them. A command may be shortened to a prefix that begins no
// other, as a long option may; a script that spells its commands out means the same in
// every later version.
constexpr CommandRow COMMANDS[] = {
    {.name = "open",
     .operands = {NUMBER, NAME, TYPE, OPENING_AMOUNT},
     .help = "open the account NUMBER for NAME (TYPE C or S)\n",
     .example = "open 5 Eve S 10",
     .exampleOutput = "open 5: balance 10\n",
     .run =
         [](const CommandLine& command) {
             // Reading the account without a test relies on NUMBER being a required operand of
             // this row: takeAccountNumber either fills the field or complains. The same holds for
             // the other rows that dereference it; history, whose NUMBER is optional, passes the
             // optional on as it is.
             return openCommand(*command.account, command.name, command.type, command.amount,
                                command.duplicate, noteOf(command));
         }},
    {.name = "deposit",
     .operands = {NUMBER, AMOUNT},
     .help = "pay AMOUNT into the account NUMBER\n",
     .example = "deposit 7 100",
     .exampleOutput = "deposit 7: balance 1100\n",
     .run =
         [](const CommandLine& command) {
             return depositCommand(*command.account, command.amount, noteOf(command));
         }},
    {.name = "withdraw",
     .operands = {NUMBER, AMOUNT},
     .help = "take AMOUNT out of the account NUMBER\n",
     .example = "withdraw 7 100",
     .exampleOutput = "withdraw 7: balance 900\n",
     .run =
         [](const CommandLine& command) {
             // The amount is positive, as for deposit; which way the money goes is decided by the
             // function called, not by a sign.
             return withdrawCommand(*command.account, command.amount, noteOf(command));
         }},
    {.name = "transfer",
     .operands = {{"FROM", takeAccountNumber, "the account paid from, a NUMBER\n"},
                  {"TO", takeOtherAccount, "the account paid into, a NUMBER other than FROM\n"},
                  AMOUNT},
     .help = "move AMOUNT from FROM to TO: both or neither\n",
     .example = "transfer 7 9 100",
     .exampleOutput = "transfer 7 9: balances 900 150\n",
     .run =
         [](const CommandLine& command) {
             // FROM is in account and TO in otherAccount. Both are plain 32-bit numbers here, so
             // swapping them would compile and move the money the other way: in the example, 7
             // goes from 1000 to 900 and 9 from 50 to 150.
             return transferCommand(*command.account, command.otherAccount, command.amount,
                                    noteOf(command));
         }},
    {.name = "edit",
     .operands = {NUMBER, NAME, TYPE},
     .help = "give the account NUMBER a new NAME and TYPE\n",
     .example = "edit 7 Ann C",
     .exampleOutput = "edit 7: balance 1000\n",
     .run =
         [](const CommandLine& command) {
             // No amount is passed, in keeping with the example, where the balance of 1000 stays
             // as it was.
             return editCommand(*command.account, command.name, command.type, noteOf(command));
         }},
    {.name = "close",
     .operands = {NUMBER},
     .help = "close the account NUMBER\n",
     .example = "close 9",
     .exampleOutput = "close 9: balance 50\n",
     .run =
         [](const CommandLine& command) {
             // The dry run reaches this command because the --dry-run row lists close; without the
             // option the flag is false and the account is really closed.
             return closeCommand(*command.account, command.dryRun, noteOf(command));
         }},
    {.name = "show",
     .operands = {NUMBER},
     .help = "show the account NUMBER\n",
     .example = "show 7",
     .exampleOutput = "7\tAnn\tS\t1000\n",
     .run =
         [](const CommandLine& command) { return showCommand(*command.account, formOf(command)); }},
    {.name = "list",
     .help = "list every account\n",
     .example = "list",
     .exampleOutput = "7\tAnn\tS\t1000\n9\tBob\tC\t50\n",
     .run = [](const CommandLine& command) { return listCommand(formOf(command)); }},
    {.name = "history",
     .operands = {NUMBER},
     .optional = 1,
     .help = "the journal as a statement, as --history\n",
     .example = "history 7 --since 2027-01-01",
     .run = runHistory},
    {.name = "export",
     .help = "the register as CSV, as --export-csv\n",
     .example = "export",
     .run = runExport},
    {.name = "import",
     .operands = {{"FILE", takeImportFile, "a CSV file, or - for standard input\n"}},
     .help = "add a CSV file's rows, as --import-csv FILE\n",
     .example = "import --dry-run accounts.csv",
     .run = runImport},
    {.name = "check",
     .help = "check the register and journal, as --check\n",
     .example = "check",
     .run = runCheck},
    {.name = "backup",
     .operands = {{"DIR", takeBackupDirectory, "the directory the copies go into\n"}},
     .help = "copy the register and journal, as --backup DIR\n",
     .example = "backup /media/usb",
     .run = runBackup},
    {.name = "help",
     .operands = {{"COMMAND", takeHelpTopic, "a command, or a prefix of one\n"}},
     .optional = 1,
     .help = "this help, or a command's operands and example\n",
     .example = "help deposit",
     .run = runHelp},
};

// Counts operands up to the first without a take function, so they must stand at the front without
// gaps. The limit is tested before the array is read, which matters for open: it fills all four
// places and has no empty one to stop at.
constexpr std::size_t countOperands(const CommandRow& row) {
    std::size_t count = 0;
    while (count < MAX_OPERANDS && row.operands[count].take != nullptr) ++count;
    return count;
}

constexpr bool isWholeCommand(const CommandRow& row) {
    const std::size_t count = countOperands(row);
    // Both numbers are unsigned, so more optional operands than there are would make the count of
    // required ones wrap to a huge value.
    bool operandsWhole = row.optional <= count;
    for (std::size_t i = 0; i < MAX_OPERANDS; ++i) {
        // A place has a name exactly when it is counted. For history, place 0 is counted and
        // named, and places 1 to 3 are neither. A named operand behind a gap, or one whose take
        // was forgotten, fails here.
        operandsWhole = operandsWhole && (i < count) != row.operands[i].name.empty();
    }
    // Runs over the counted operands only, since the unused places have an empty help that could
    // not end in a newline.
    for (std::size_t i = 0; i < count; ++i) {
        operandsWhole = operandsWhole && row.operands[i].help.ends_with('\n');
    }
    // A name beginning with '-' would look like an option. The example must begin with the
    // command's own name, which catches a row copied from another and only half changed. An empty
    // output is allowed, as history and export have.
    return operandsWhole && !row.name.empty() && !row.name.starts_with('-') && row.run != nullptr &&
           row.help.ends_with('\n') && row.example.starts_with(row.name) &&
           (row.exampleOutput.empty() || row.exampleOutput.ends_with('\n'));
}
static_assert(std::ranges::all_of(COMMANDS, isWholeCommand),
              "a command row is not a whole command");

}  // namespace

// The span refers to a table that lives as long as the program, so pointers to its rows, such as
// CommandLine::job, stay valid.
std::span<const OptionRow> optionRows() { return OPTIONS; }

// The rows are in --help's order, and commandJob and helpTopic may point at them for the whole
// run.
std::span<const CommandRow> commandRows() { return COMMANDS; }

// Gives other files the count that isWholeCommand checks at compile time, so the two cannot
// disagree. Optional operands are included: history has 1, though it may be given none.
std::size_t operandCount(const CommandRow& row) { return countOperands(row); }
