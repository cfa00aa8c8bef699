// The program's options. With no arguments the program runs its menu and nothing here
// acts; each option does one job and ends the program without showing the menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class CommandAction {
    Menu,
    Help,
    Version,
    ExportCsv,
    ImportCsv,
    Check,
    History,
    Backup,
    Misuse
};

struct CommandLine {
    CommandAction action = CommandAction::Menu;
    // For Misuse: the complaint, without the program name in front.
    std::string complaint;
    // For ImportCsv: the file ("-": standard input) and whether it is only checked.
    std::string importFile;
    bool dryRun = false;
    // For Backup: the directory the copies go to, and whether they replace older ones.
    std::string backupDirectory;
    bool force = false;
    // For History: the one account asked for, if any.
    std::optional<std::int32_t> account = std::nullopt;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// Carries out the command line's action, the menu included, and returns the exit status.
int runCommand(const CommandLine& command);
