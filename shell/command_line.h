// The program's options. With no arguments the program runs its menu and nothing here
// acts; each option does one job and ends the program without showing the menu.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/exit_status.h"
#include "operations/reports/register_reports.h"

struct OptionRow;

struct CommandLine {
    // The job asked for; none: the menu.
    const OptionRow* job = nullptr;
    // A command line that is not understood: the complaint, without the program name in
    // front. Nothing runs.
    std::string complaint;
    // For --import-csv: the file ("-": standard input) and whether it is only checked.
    std::string importFile;
    bool dryRun = false;
    // For --backup: the directory the copies go to, and whether they replace older ones.
    std::string backupDirectory;
    bool force = false;
    // For -f/--file: the register's file, for the menu and every job; empty: not given.
    std::string storeFile;
    // For --history: the one account asked for, if any, and the days of its rows.
    std::optional<std::int32_t> account = std::nullopt;
    StatementPeriod period;
    bool sinceGiven = false;
    bool untilGiven = false;
    // Whether the job was given its (optional) argument.
    bool jobArgumentGiven = false;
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
    OptionArgument argument = OptionArgument::None;
    std::string_view argumentName{};  // "FILE", "NUMBER": the help's and the completion's word
    // The help's lines for the row, each ended by a newline, without their indentation.
    std::string_view help{};
    // Takes the argument into the command line; a non-empty result is the complaint.
    std::string (*take)(std::string_view argument, CommandLine& command) = nullptr;
    // A job's work.
    ExitStatus (*run)(const CommandLine& command) = nullptr;
    // A modifier's flag, and the job it goes with; ANY_JOB for a setting.
    bool CommandLine::*flag = nullptr;
    std::string_view modifies{};
};

inline constexpr std::string_view ANY_JOB = "*";

constexpr bool isSetting(const OptionRow& row) { return row.modifies == ANY_JOB; }

std::span<const OptionRow> optionRows();

CommandLine parseCommandLine(int argc, const char* const* argv);

// The environment variable that names the register when the command line does not.
inline constexpr const char* STORE_FILE_VARIABLE = "TALLYKEEP_FILE";

// Carries out the command line's job, the menu included, on the register the command line
// or the environment names, and returns the exit status.
ExitStatus runCommand(const CommandLine& command);
