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

#include "console/program_identity.h"
#include "operations/operations.h"
#include "shell/menu.h"

namespace {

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
    for (const OptionRow& row : optionRows()) {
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

const OptionRow* findShortOption(char letter) {
    for (const OptionRow& row : optionRows()) {
        if (row.shortName != '\0' && row.shortName == letter) return &row;
    }
    return nullptr;
}

std::string_view jobArgumentName(std::string_view job) {
    const std::span<const OptionRow> rows = optionRows();
    const auto row = std::ranges::find(rows, job, &OptionRow::name);
    return row == rows.end() ? std::string_view() : row->argumentName;
}

// A word that begins with a short option the table has ("-f", "-fbooks.dat", "-hV"); a
// negative number begins with none.
bool isShortOption(std::string_view argument) {
    return argument.size() >= 2 && argument[0] == '-' && findShortOption(argument[1]) != nullptr;
}

std::string requiresArgument(const OptionRow& row) {
    return "option " + quoted(row.name) + " requires an argument";
}

// Takes one option, with its argument if it was given one, into `command`. `waiting` is
// set to a job whose optional argument may be the next word, and `answered` when the
// option is one that answers at once (--help, --version). An empty result: it was
// understood.
std::string applyOption(const OptionRow& row, std::optional<std::string_view> value,
                        CommandLine& command, const OptionRow*& waiting, bool& answered) {
    if (row.answersAtOnce) {
        // After a command, --help is that command's help.
        command.helpTopic = command.commandJob;
        command.commandJob = nullptr;
        command.job = &row;
        answered = true;
        return {};
    }
    if (isSetting(row)) return row.take(*value, command);
    if (row.flag != nullptr) {
        command.*(row.flag) = true;
        return value ? row.take(*value, command) : std::string();
    }
    if (command.commandJob != nullptr) {
        return "option " + quoted(row.name) + " does not go with a command";
    }
    if (command.job != nullptr) return "only one option may be given";
    command.job = &row;
    command.jobArgumentGiven = value.has_value();
    if (value) return row.take(*value, command);
    if (row.argument == OptionArgument::Optional) waiting = &row;
    return {};
}

// A word of short options as getopt takes it: each letter an option ("-hV"), and one that
// takes an argument takes the rest of the word ("-fbooks.dat") or else the next word,
// whatever it is ("-f books.dat", "-f -x").
std::string takeShortOptions(int argc, const char* const* argv, int& i, CommandLine& command,
                             const OptionRow*& waiting, bool& answered) {
    const std::string_view word = argv[i];
    for (std::size_t at = 1; at < word.size() && !answered; ++at) {
        const OptionRow* row = findShortOption(word[at]);
        if (row == nullptr) {
            // A word that begins with no option ("-x", "-50") is named whole.
            if (at == 1) return "unrecognized option " + quoted(word);
            return "unrecognized option " + quoted(std::string{'-', word[at]});
        }
        if (row->argument == OptionArgument::None) {
            std::string complaint = applyOption(*row, std::nullopt, command, waiting, answered);
            if (!complaint.empty()) return complaint;
            continue;
        }
        std::optional<std::string_view> value;
        if (at + 1 < word.size()) {
            value = word.substr(at + 1);
        } else if (row->argument == OptionArgument::Required) {
            if (i + 1 >= argc) return requiresArgument(*row);
            value = argv[++i];
        }
        return applyOption(*row, value, command, waiting, answered);
    }
    return {};
}

// Takes the option at `i` (and the word after it, for a required argument given so) into
// `command`, as applyOption does.
std::string takeOption(int argc, const char* const* argv, int& i, CommandLine& command,
                       const OptionRow*& waiting, bool& answered) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--")) {
        return takeShortOptions(argc, argv, i, command, waiting, answered);
    }
    std::string complaint;
    std::optional<std::string_view> value;
    const std::size_t equals = argument.find('=');
    if (equals != std::string_view::npos) value = argument.substr(equals + 1);
    const OptionRow* row = findLongOption(argument, argument.substr(0, equals), complaint);
    if (row == nullptr) return complaint;
    if (value && row->argument == OptionArgument::None) {
        return "option " + quoted(row->name) + " doesn't allow an argument";
    }
    if (!value && row->argument == OptionArgument::Required) {
        if (i + 1 >= argc) return requiresArgument(*row);
        value = argv[++i];
    }
    return applyOption(*row, value, command, waiting, answered);
}

// What a modifier given without its job (or its job's argument) is told.
std::string modifierNeeds(const OptionRow& row, const CommandLine& command, std::string_view job) {
    std::string complaint = "option " + quoted(row.name) + " needs ";
    const std::string_view firstJob = row.modifies.substr(0, row.modifies.find(' '));
    // Given with a command it goes with, it is that command's operand it lacks.
    const bool withItsCommand = command.commandJob != nullptr && modifiesJob(row, job);
    if (withItsCommand) {
        complaint += job;
    } else {
        complaint += row.needs.empty() ? firstJob : row.needs;
    }
    if (row.needsJobArgument) {
        complaint += ' ';
        complaint += withItsCommand ? command.commandJob->operands[0].name
                                    : jobArgumentName(firstJob);
    }
    return complaint;
}

// What is wrong with the modifiers given: one without its job (or its job's argument), or
// a period that ends before it begins. Empty when nothing is.
std::string modifierComplaint(const CommandLine& command) {
    std::string_view job;
    if (command.job != nullptr) job = command.job->name;
    if (command.commandJob != nullptr) job = command.commandJob->name;
    for (const OptionRow& row : optionRows()) {
        if (row.flag == nullptr || !(command.*(row.flag))) continue;
        if (job.empty() || !modifiesJob(row, job) ||
            (row.needsJobArgument && !command.jobArgumentGiven)) {
            return modifierNeeds(row, command, job);
        }
    }
    if (command.period.since && command.period.until &&
        *command.period.since > *command.period.until) {
        return "option '--since' names a day after that of '--until'";
    }
    return {};
}

// How many single-letter edits (a letter added, left out or changed, or two neighbours
// swapped) make `word` of `name`.
std::size_t editDistance(std::string_view word, std::string_view name) {
    // Three rows of the usual table: the one before the last, the last and this one.
    std::vector<std::size_t> beforeLast(name.size() + 1);
    std::vector<std::size_t> last(name.size() + 1);
    std::vector<std::size_t> row(name.size() + 1);
    for (std::size_t j = 0; j <= name.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= name.size(); ++j) {
            const std::size_t change = word[i - 1] == name[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && word[i - 1] == name[j - 2] && word[i - 2] == name[j - 1]) {
                row[j] = std::min(row[j], beforeLast[j - 2] + 1);
            }
        }
        std::swap(beforeLast, last);
        std::swap(last, row);
    }
    return last[name.size()];
}

// The command `word` is most likely a mistyping of: one edit away for a short word, two
// for a longer one. Null when none is that near.
const CommandRow* nearestCommand(std::string_view word) {
    const std::size_t allowed = word.size() > 4 ? 2 : 1;
    const CommandRow* nearest = nullptr;
    std::size_t nearestDistance = allowed + 1;
    for (const CommandRow& row : commandRows()) {
        const std::size_t distance = editDistance(word, row.name);
        if (distance < nearestDistance) {
            nearest = &row;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Takes `word` as the command's next operand.
std::string takeOperand(std::string_view word, CommandLine& command) {
    const CommandRow& row = *command.commandJob;
    if (command.operandCount == operandCount(row)) return "extra operand " + quoted(word);
    const Operand& operand = row.operands[command.operandCount++];
    command.jobArgumentGiven = true;
    return operand.take(word, command);
}

// What the command, if any, lacks after the words it was given: "missing AMOUNT after 'deposit 7'".
// Empty when nothing.
std::string missingOperand(const CommandLine& command, const std::vector<std::string_view>& given) {
    if (command.commandJob == nullptr) return {};
    const CommandRow& row = *command.commandJob;
    if (command.operandCount + row.optional >= operandCount(row)) return {};
    std::string complaint = "missing ";
    complaint += row.operands[command.operandCount].name;
    complaint += " after '";
    complaint += row.name;
    for (const std::string_view word : given) {
        complaint += ' ';
        complaint += word;
    }
    complaint += '\'';
    return complaint;
}

// Takes a word that is not an option: the command, or the command's next operand.
std::string takeWord(std::string_view word, CommandLine& command,
                     std::vector<std::string_view>& operandWords) {
    if (command.commandJob != nullptr) {
        operandWords.push_back(word);
        return takeOperand(word, command);
    }
    // The program takes no operands but those of its options and commands.
    if (command.job != nullptr) return "extra operand " + quoted(word);
    std::string complaint;
    command.commandJob = findCommand(word, complaint);
    return complaint;
}

// Where the parse of a command line stands between two of its words.
struct ParseState {
    bool optionsEnded = false;
    // --help or --version was met.
    bool answered = false;
    // A job whose optional argument may be the next word.
    const OptionRow* waiting = nullptr;
    std::vector<std::string_view> operandWords;
};

// Takes the word at `i` (and the next one, when it is an option's argument) into `command`.
std::string takeArgument(int argc, const char* const* argv, int& i, CommandLine& command,
                         ParseState& state) {
    const std::string_view argument = argv[i];
    if (!state.optionsEnded && argument == "--") {
        state.optionsEnded = true;
        return {};
    }
    const bool isOption = !state.optionsEnded && argument.size() >= 2 && argument[0] == '-';
    // An optional argument is the next word unless that is a long option or a short one
    // the table has: a negative account number begins with a single '-'.
    const bool namesOption = isOption && (argument.starts_with("--") || isShortOption(argument));
    const OptionRow* const job = std::exchange(state.waiting, nullptr);
    if (job != nullptr && !namesOption) {
        command.jobArgumentGiven = true;
        return job->take(argument, command);
    }
    // A command's operand is any word while it lacks one, unless that names an option, as
    // for an optional argument.
    const bool operandMissing = command.commandJob != nullptr &&
                                command.operandCount < operandCount(*command.commandJob);
    if (!isOption || (operandMissing && !namesOption)) {
        return takeWord(argument, command, state.operandWords);
    }
    return takeOption(argc, argv, i, command, state.waiting, state.answered);
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
}

const CommandRow* findCommand(std::string_view word, std::string& complaint) {
    std::vector<const CommandRow*> candidates;
    for (const CommandRow& row : commandRows()) {
        if (row.name == word) return &row;
        // The empty word begins every command but names none.
        if (!word.empty() && row.name.starts_with(word)) candidates.push_back(&row);
    }
    if (candidates.size() == 1) return candidates.front();
    if (candidates.empty()) {
        complaint = "unknown command " + quoted(word);
        if (const CommandRow* nearest = nearestCommand(word); nearest != nullptr) {
            complaint += "; did you mean " + quoted(nearest->name) + "?";
        }
    } else {
        complaint = "command " + quoted(word) + " is ambiguous; possibilities:";
        for (const CommandRow* row : candidates) {
            complaint += ' ';
            complaint += quoted(row->name);
        }
    }
    return nullptr;
}

bool modifiesJob(const OptionRow& row, std::string_view job) {
    std::string_view jobs = row.modifies;
    while (!jobs.empty()) {
        const std::size_t end = std::min(jobs.find(' '), jobs.size());
        if (jobs.substr(0, end) == job) return true;
        jobs.remove_prefix(std::min(end + 1, jobs.size()));
    }
    return false;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine command;
    ParseState state;
    for (int i = 1; i < argc && !state.answered; ++i) {
        std::string complaint = takeArgument(argc, argv, i, command, state);
        if (!complaint.empty()) return misuse(std::move(complaint));
    }
    // What follows --help or --version is not looked at, as GNU programs do.
    if (state.answered) return command;
    std::string complaint = missingOperand(command, state.operandWords);
    if (complaint.empty()) complaint = modifierComplaint(command);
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
    if (command.commandJob != nullptr) return command.commandJob->run(command);
    if (command.job == nullptr) return runMenu();
    return command.job->run(command);
}
