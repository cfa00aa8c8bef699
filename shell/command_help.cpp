#include "shell/command_help.h"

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

// Lays out one row of a list of --help: its heading, and its help from HELP_COLUMN on (on a
// line of its own when the heading leaves no two spaces before it).
void appendRow(std::string& list, std::string heading, std::string_view help) {
    if (heading.size() + 2 > HELP_COLUMN) {
        heading += '\n';
        heading.append(HELP_COLUMN, ' ');
    } else {
        heading.resize(HELP_COLUMN, ' ');
    }
    list += heading;
    bool first = true;
    while (!help.empty()) {
        const std::size_t end = help.find('\n') + 1;
        if (!first) list.append(HELP_COLUMN, ' ');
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

// The command list of --help: each command with its operands, and its help as the
// options' is laid out.
std::string commandList() {
    std::string list;
    for (const CommandRow& row : commandRows()) {
        std::string heading = "  ";
        heading += row.name;
        const std::size_t count = operandCount(row);
        for (std::size_t i = 0; i < count; ++i) {
            const bool optional = i >= count - row.optional;
            heading += optional ? " [" : " ";
            heading += row.operands[i].name;
            if (optional) heading += ']';
        }
        appendRow(list, heading, row.help);
    }
    return list;
}

}  // namespace

ExitStatus printHelp() {
    const std::string name = PROGRAM_NAME;
    std::string text = "Usage: ";
    text += name;
    text += " [OPTION]\n  or:  ";
    text += name;
    text += " [-f FILE] COMMAND [OPERAND]... [--json]\n  or:  ";
    text += name;
    text += " [--dry-run] --import-csv FILE\n  or:  ";
    text += name;
    text += " [--force] --backup DIR\n  or:  ";
    text += name;
    text +=
        " --history NUMBER [--since DATE] [--until DATE]\n"
        "Keep a register of bank accounts, worked on through a numbered menu.\n"
        "\n"
        "With no option, the program shows its main menu and reads the operator's\n"
        "answers from standard input: 1 opens an account, 2 deposits into one,\n"
        "3 withdraws from one, 4 shows an account's balance, 5 lists every account,\n"
        "6 closes an account, 7 edits one, and 8 ends the program.\n"
        "\n"
        "Commands, for scripts: each does one job, never reads standard input, writes\n"
        "its result as one line on standard output and any refusal or error as one\n"
        "line on standard error, such as\n"
        "  ";
    text += name;
    text += " deposit 7 100        deposit 7: balance 1100\n\n";
    text += commandList();
    text += "\n";
    text += optionList() +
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
            "or an option or a command did its job; 1 when input ends inside an\n"
            "operation, standard output cannot be written, an option cannot read the\n"
            "register (or another copy of the program keeps it locked), --check finds a\n"
            "torn last record or a journal that is malformed, disagrees with the\n"
            "register or never mentions one of its records, --history finds no journal,\n"
            "--import-csv finds a problem or cannot write the register, --backup is\n"
            "refused or cannot write its copies, or a command is refused or fails (or\n"
            "its change is made but not in the journal, or not confirmed on disk); 2 for\n"
            "a wrong command line.\n"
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
