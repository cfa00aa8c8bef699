// The program's command line: options and commands. With no arguments the program runs its
// menu and nothing here acts; each option, and each command, does one job and ends the
// program without showing the menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/exit_status.h"
#include "operations/reports/register_reports.h"

struct OptionRow;
struct CommandRow;

struct CommandLine {
    // The job asked for, an option's or a command's; neither: the menu.
    const OptionRow* job = nullptr;
    const CommandRow* commandJob = nullptr;
    // How many of the command's operands were given.
    std::size_t operandCount = 0;
    // A command line that is not understood: the complaint, without the program name in
    // front. Nothing runs.
    std::string complaint;
    // For --import-csv: the file ("-": standard input) and whether it is only checked.
    std::string importFile;
    bool dryRun = false;
    // For open and import: whether a number the register holds may be given another record.
    bool duplicate = false;
    bool duplicates = false;
    // For a change: its memo and value date (YYYY-MM-DD), checked; empty: not given.
    std::string memo;
    std::string date;
    bool memoGiven = false;
    bool dateGiven = false;
    // For --backup: the directory the copies go to, and whether they replace older ones.
    std::string backupDirectory;
    bool force = false;
    // For -f/--file: the register's file, for the menu and every job; empty: not given.
    std::string storeFile;
    // For --history: the one account asked for, if any, and the days of its rows. For a
    // command, its account (a transfer's FROM).
    std::optional<std::int32_t> account = std::nullopt;
    // A command's other operands: a transfer's TO, an amount, a name and a type as given.
    std::int32_t otherAccount = 0;
    std::int32_t amount = 0;
    std::string name;
    std::string type;
    // For the reports that have one: their JSON form.
    bool json = false;
    StatementPeriod period;
    bool sinceGiven = false;
    bool untilGiven = false;
    // For --history's table: the columns its rows fit, from --width.
    std::optional<std::size_t> width = std::nullopt;
    bool widthGiven = false;
    // Whether the job was given its (optional) argument.
    bool jobArgumentGiven = false;
    // For --help and the command help: the command whose help is asked for; null: the
    // program's.
    const CommandRow* helpTopic = nullptr;
};

// How an option takes its argument: never, always (the next word or after '='), or, for an
// optional one, after '=' or as the next word when that does not begin with "--".
enum class OptionArgument { None, Required, Optional };

// One row of the option table, which --help's option list, the parser, the dispatch and
// the bash completion (through the build's generator) all read. A row is a job, which
// ends the program with its status, a modifier, which sets a flag of the command line
// and goes only with the job it names (and, if it takes an argument of its own, keeps that
// too), or a setting (`modifies` ANY_JOB), which takes its
// argument and goes with every job and with the menu.
struct OptionRow {
    std::string_view name{};  // the long form, "--export-csv"
    char shortName = '\0';    // '\0': no short form
    // A modifier that goes with its job only when the job has its optional argument.
    bool needsJobArgument = false;
    // --help and --version: the job is taken as soon as the option is met, whatever
    // follows it, as GNU programs take them.
    bool answersAtOnce = false;
    OptionArgument argument = OptionArgument::None;
    std::string_view argumentName{};  // "FILE", "NUMBER": the help's and the completion's word
    // The help's lines for the row, each ended by a newline, without their indentation.
    std::string_view help{};
    // Takes the argument into the command line; a non-empty result is the complaint.
    std::string (*take)(std::string_view argument, CommandLine& command) = nullptr;
    // A job's work.
    ExitStatus (*run)(const CommandLine& command) = nullptr;
    // A modifier's flag, and the jobs it goes with, options and commands, each name
    // followed by a space but the last; ANY_JOB for a setting.
    bool CommandLine::*flag = nullptr;
    std::string_view modifies{};
    // What a modifier given without its job is told it needs; empty: the first job of
    // `modifies`.
    std::string_view needs{};
};

inline constexpr std::string_view ANY_JOB = "*";

constexpr bool isSetting(const OptionRow& row) { return row.modifies == ANY_JOB; }

// Whether the modifier `row` goes with the job named `job`.
bool modifiesJob(const OptionRow& row, std::string_view job);

std::span<const OptionRow> optionRows();

// `text` in single quotes, as the command line's complaints show a word: 'x'.
std::string quoted(std::string_view text);

// A command's operand: the word the help and the completion show for it, and how it is taken
// into the command line (a non-empty result is the complaint).
struct Operand {
    std::string_view name{};  // "NUMBER", "AMOUNT", "NAME"
    std::string (*take)(std::string_view word, CommandLine& command) = nullptr;
    // What the command's help says of it: the words it may be, each line ended by a newline.
    std::string_view help{};
};

inline constexpr std::size_t MAX_OPERANDS = 4;

// One row of the command table: a command word, the operands that follow it (the last
// `optional` of them may be left out), the help's line, an example of it for the command's
// help and its work. --help's command list, the command's help, the parser, the dispatch
// and the bash completion read the table.
struct CommandRow {
    std::string_view name{};  // "deposit"
    Operand operands[MAX_OPERANDS] = {};
    std::size_t optional = 0;
    std::string_view help{};
    // The example's words after the program's name, and what it prints (each line ended
    // by a newline; empty: not shown) on a register of the accounts 7 (Ann, S, 1000) and
    // 9 (Bob, C, 50). A test runs each one so.
    std::string_view example{};
    std::string_view exampleOutput{};
    ExitStatus (*run)(const CommandLine& command) = nullptr;
};

std::span<const CommandRow> commandRows();
// The number of operands `row` has.
std::size_t operandCount(const CommandRow& row);
// The command `word` names: its whole name, or a prefix of exactly one command's, as a long
// option's prefix is taken. Null, with the complaint, when there is none.
const CommandRow* findCommand(std::string_view word, std::string& complaint);

CommandLine parseCommandLine(int argc, const char* const* argv);

// The environment variable that names the register when the command line does not.
inline constexpr const char* STORE_FILE_VARIABLE = "TALLYKEEP_FILE";

// Carries out the command line's job, the menu included, on the register the command line
// or the environment names, and returns the exit status.
ExitStatus runCommand(const CommandLine& command);
