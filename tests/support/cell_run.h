// Runs a program with its standard streams of a chosen kind, under resource limits, with a
// signal sent at a chosen moment, and with a deadline after which its whole process group
// is killed: the launcher of the surroundings matrix, whose cells ask for all of these at
// once. The program's output is read as ProgramDir::run reads it (awaitProgram).
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

// What standard input is: the scripted bytes, closed, a directory (the work directory), or
// a pipe whose writing end stays open and is never written, so a read would wait forever.
enum class InputKind { Script, Closed, Directory, SilentPipe };

// What standard output or error is: a pipe that is read, closed, or /dev/full.
enum class OutputKind { Pipe, Closed, Full };

struct CellLaunch {
    std::vector<std::string> argv;         // argv[0] is a path
    std::vector<std::string> environment;  // extra NAME=value entries
    std::string input;
    InputKind in = InputKind::Script;
    OutputKind out = OutputKind::Pipe;
    OutputKind err = OutputKind::Pipe;
    // Limits set before the program starts; SIGXFSZ keeps its default action, so the
    // program must ignore it itself.
    std::optional<rlim_t> descriptors = {};
    std::optional<rlim_t> addressSpace = {};
    std::optional<rlim_t> fileSize = {};
    // Sent to the program this long after it was started (0: no signal).
    int signal = 0;
    long signalDelayUs = 0;
    unsigned deadlineSeconds = 10;
};

struct CellOutcome {
    RunResult run;
    bool hung = false;  // the deadline passed and the process group was killed
};

CellOutcome runCell(const std::filesystem::path& workDir, const CellLaunch& launch);
