/*
 * Builds the text that the program prints about itself and writes it to standard output. The
 * general help and the help of one command are generated from the option and command tables, so a
 * row added there shows up here without further work. Both lay their rows out through one helper,
 * which pads a heading to a column and indents the help lines under it. Each text is assembled
 * whole in a string, written as one block, and then flushed by finishReport, whose result becomes
 * the exit status.
 */
#include "shell/command_help.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "console/program_identity.h"
#include "operations/reports/report_output.h"
#include "shell/command_line.h"

namespace {

constexpr const char* PROGRAM_VERSION = TALLYKEEP_VERSION;
// The LICENSE file's copyright line, as the build read it.
constexpr const char* PROGRAM_COPYRIGHT = TALLYKEEP_COPYRIGHT;

// Where the help's texts start, after a row's name and argument.
constexpr std::size_t HELP_COLUMN = 17;

std::string optionHeading(const OptionRow& row) {
    std::string heading = "  ";
    // A null short name means the option has only its long one, which then starts right after the
    // indent.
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

// Lays out one row of a list of --help: its heading, and its help from `column` on (on a
// line of its own when the heading leaves no two spaces before it).
void appendRow(std::string& list, std::string heading, std::string_view help,
               std::size_t column = HELP_COLUMN) {
    // With the column at 17, a heading of 15 characters still fits, with two spaces after it. One
    // of 16, or one such as "  --import-csv FILE" with 19, gets a line break, and its help starts
    // at column 17 of the next line.
    if (heading.size() + 2 > column) {
        heading += '\n';
        heading.append(column, ' ');
    } else {
        heading.resize(column, ' ');
    }
    list += heading;
    bool first = true;
    while (!help.empty()) {
        // Every help text must end with a newline, its last line included. Without one, find gives
        // npos, `end` wraps to 0 and the loop would never advance.
        const std::size_t end = help.find('\n') + 1;
        if (!first) list.append(column, ' ');
        list += help.substr(0, end);
        help.remove_prefix(end);
        first = false;
    }
}

// The option list of --help.
std::string optionList() {
    std::string list;
    for (const OptionRow& row : optionRows()) appendRow(list, optionHeading(row), row.help);
    return list;
}

// "deposit NUMBER AMOUNT", "history [NUMBER]".
std::string commandUsage(const CommandRow& row) {
    std::string usage(row.name);
    const std::size_t count = operandCount(row);
    for (std::size_t i = 0; i < count; ++i) {
        // Optional operands are the last ones of a row. With one operand of which one is optional,
        // index 0 >= 1 - 1 puts it in brackets. `optional` must not exceed the count, since the
        // subtraction is unsigned.
        const bool optional = i >= count - row.optional;
        usage += optional ? " [" : " ";
        usage += row.operands[i].name;
        if (optional) usage += ']';
    }
    return usage;
}

// The command list of --help: each command with its operands, and its help in a column
// of its own, after the longest of them.
std::string commandList() {
    std::size_t column = 0;
    for (const CommandRow& row : commandRows()) {
        // Two for the indent and two for the gap before the help. "deposit NUMBER AMOUNT" has 21
        // characters and asks for column 25, so even the longest usage keeps its help on the same
        // line.
        column = std::max(column, commandUsage(row).size() + 4);
    }
    std::string list;
    for (const CommandRow& row : commandRows()) {
        appendRow(list, "  " + commandUsage(row), row.help, column);
    }
    return list;
}

}  // namespace

ExitStatus printHelp() {
    const std::string name = PROGRAM_NAME;
    std::string text = "Usage: ";
    text += name;
    text += " [-f FILE] COMMAND [OPERAND]... [--json]\n  or:  ";
    text += name;
    text += " [-f FILE] [OPTION]\n  or:  ";
    text += name;
    text +=
        " [--dry-run] --import-csv FILE\n"
        "Keep a register of bank accounts; with no command or option, through a menu\n"
        "read from standard input: 1 opens an account, 2 deposits, 3 withdraws, 4 shows\n"
        "one, 5 lists them all, 6 closes one, 7 edits one, and 8 ends the program.\n"
        "\n"
        "Commands (any unique prefix will do; '";
    text += name;
    text += " help COMMAND' tells more):\n";
    text += commandList();
    text += "\nOptions:\n";
    text += optionList() +
            "\n"
            "Exit status: 0 done (a warning may follow on standard error), 1 refused or\n"
            "failed, 2 a wrong command line. The register is account.dat here unless -f or\n"
            "TALLYKEEP_FILE names another; its journal, backups and more: man " +
            name +
            ".\n"
            "\n"
            "Report bugs through the project's issue tracker.\n"
            "Full documentation: see " +
            name + "(1).\n";
    (void)writeReportBlock(text);
    // The result of the write can be ignored, because finishReport turns output that could not be
    // written into Failed.
    return finishReport(ExitStatus::Done);
}

ExitStatus printCommandHelp(const CommandRow& row) {
    const std::string name = PROGRAM_NAME;
    std::string usage = "Usage: " + name + " [-f FILE] " + commandUsage(row);
    // Gathered apart from the usage, because one pass over the options extends both, and the usage
    // line has to come first in the text.
    std::string options;
    for (const OptionRow& option : optionRows()) {
        // Settings go with every command, a modifier only with the commands its row lists.
        const bool goesWith = isSetting(option) ||
                              (option.flag != nullptr && modifiesJob(option, row.name));
        if (!goesWith) continue;
        appendRow(options, optionHeading(option), option.help);
        // A setting is listed among the options but not added to the usage, which already begins
        // with [-f FILE].
        if (isSetting(option)) continue;
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a literal + a
        // temporary string in the hardened package build.
        usage += " [";
        usage += option.name;
        if (option.argument != OptionArgument::None) {
            usage += ' ';
            usage += option.argumentName;
        }
        usage += ']';
    }
    std::string text = usage + '\n';
    // The table's help line, as a sentence.
    std::string description(row.help);
    // The cast to unsigned char matters, as toupper is undefined for a negative char. The help
    // must not be empty.
    description.front() = static_cast<char>(
        std::toupper(static_cast<unsigned char>(description.front())));
    // The full stop goes before the closing newline, so "closes an account\n" would become "Closes
    // an account.\n".
    description.insert(description.size() - 1, 1, '.');
    text += description;
    const std::size_t count = operandCount(row);
    if (count > 0) text += "\nOperands:\n";
    for (std::size_t i = 0; i < count; ++i) {
        std::string operand = "  ";
        operand += row.operands[i].name;
        appendRow(text, operand, row.operands[i].help);
    }
    text += "\nOptions:\n";
    text += options;
    text += "\nExample:\n  $ ";
    text += name;
    text += ' ';
    text += row.example;
    text += '\n';
    std::string_view output = row.exampleOutput;
    while (!output.empty()) {
        // As in appendRow, each line of the sample output must end with a newline. An empty sample
        // adds nothing.
        const std::size_t end = output.find('\n') + 1;
        text += "  ";
        text += output.substr(0, end);
        output.remove_prefix(end);
    }
    text += "\nFull documentation: see " + name + "(1).\n";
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
