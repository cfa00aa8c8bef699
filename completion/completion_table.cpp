// Writes the bash completion from its template, with the option and command tables' words
// in the lines the template leaves empty, so the installed completion offers exactly the
// options and commands the programs take and needs nothing of the build to run.
// Usage: completion_table TEMPLATE OUTPUT
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "shell/command_line.h"

namespace {

void addWord(std::string& words, std::string_view word) {
    if (!words.empty()) words += ' ';
    words += word;
}

struct TableLine {
    std::string_view variable;  // with its '='
    std::string words{};
    bool written = false;
};

// The kind of argument `row` takes, for the completion: the register's file is
// completed to the register files (*.dat) and directories, any other file to every file.
std::string argumentKind(const OptionRow& row) {
    if (isSetting(row) && row.argumentName == "FILE") return "REGISTER";
    return std::string(row.argumentName);
}

// The words of each of the template's lines: the options, the arguments, the modifiers'
// pairs, the commands and their operand counts.
void fillTable(TableLine (&lines)[5]) {
    for (const OptionRow& row : optionRows()) {
        addWord(lines[0].words, row.name);
        if (row.shortName != '\0') addWord(lines[0].words, std::string{'-', row.shortName});
        if (row.argument == OptionArgument::Required) {
            addWord(lines[1].words, std::string(row.name) + '=' + argumentKind(row));
            if (row.shortName != '\0') {
                addWord(lines[1].words, std::string{'-', row.shortName, '='} + argumentKind(row));
            }
        }
        // One pair for each job the modifier goes with.
        std::string_view jobs = row.modifies;
        while (row.flag != nullptr && !jobs.empty()) {
            const std::string_view job = jobs.substr(0, jobs.find(' '));
            addWord(lines[2].words, std::string(row.name) + '=' + std::string(job));
            jobs.remove_prefix(std::min(job.size() + 1, jobs.size()));
        }
    }
    for (const CommandRow& row : commandRows()) {
        addWord(lines[3].words, row.name);
        // A command whose only operand is a file, a directory or a command completes it
        // as an option's argument is completed.
        const std::string_view operand = row.operands[0].name;
        if (operandCount(row) == 1 &&
            (operand == "FILE" || operand == "DIR" || operand == "COMMAND")) {
            addWord(lines[1].words, std::string(row.name) + '=' + std::string(operand));
        }
        addWord(lines[4].words,
                std::string(row.name) + '=' + std::to_string(operandCount(row) - row.optional));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: completion_table TEMPLATE OUTPUT\n";
        return 2;
    }
    TableLine lines[] = {{"_tallykeep_words="},
                         {"_tallykeep_arguments="},
                         {"_tallykeep_modifiers="},
                         {"_tallykeep_commands="},
                         {"_tallykeep_operands="}};
    fillTable(lines);

    std::ifstream input(argv[1]);
    std::ofstream output(argv[2], std::ios::trunc);
    std::string line;
    while (std::getline(input, line)) {
        for (TableLine& table : lines) {
            if (line.starts_with(table.variable)) {
                line = std::string(table.variable) + '\'' + table.words + '\'';
                table.written = true;
            }
        }
        output << line << '\n';
    }
    output.close();
    // A half-written completion must not stand for a whole one in the next build.
    if (!input.eof() || !output) {
        std::cerr << "completion_table: cannot read " << argv[1] << " or write " << argv[2] << '\n';
        (void)std::remove(argv[2]);
        return 1;
    }
    for (const TableLine& table : lines) {
        if (!table.written) {
            std::cerr << "completion_table: " << argv[1] << " has no line " << table.variable
                      << '\n';
            (void)std::remove(argv[2]);
            return 1;
        }
    }
    return 0;
}
