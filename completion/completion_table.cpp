// Writes the bash completion from its template, with the option table's words in the
// lines the template leaves empty, so the installed completion offers exactly the options
// the programs take and needs nothing of the build to run.
// Usage: completion_table TEMPLATE OUTPUT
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: completion_table TEMPLATE OUTPUT\n";
        return 2;
    }
    TableLine lines[] = {
        {"_tallykeep_words="}, {"_tallykeep_arguments="}, {"_tallykeep_modifiers="}};
    for (const OptionRow& row : optionRows()) {
        addWord(lines[0].words, row.name);
        if (row.shortName != '\0') addWord(lines[0].words, std::string{'-', row.shortName});
        if (row.argument == OptionArgument::Required) {
            addWord(lines[1].words, std::string(row.name) + '=' + std::string(row.argumentName));
            if (row.shortName != '\0') {
                addWord(lines[1].words,
                        std::string{'-', row.shortName, '='} + std::string(row.argumentName));
            }
        }
        if (row.flag != nullptr) {
            addWord(lines[2].words, std::string(row.name) + '=' + std::string(row.modifies));
        }
    }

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
