// Running the programs with the fault injector preloaded, and reading what it counted;
// running other commands and step-by-step dialogues; comparing stores briefly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

// How one watched call is hit; see tests/fault_injector/fault_injector.h.
struct Fault {
    std::string kind;           // "write", "fsync", ...; empty: no fault, count only
    long at = 0;                // the Nth call of that kind, from 1
    std::string mode = "once";  // once, always, kill-before, kill-after, skip, short
    std::string error = "EIO";  // ENOSPC, EIO
    long killDelayUs = -1;      // >= 0: SIGKILL this long after the first watched write
    // A second fault with the same error, to hit the recovery from the first one.
    std::string kind2;
    long at2 = 0;
    std::string mode2 = "always";
    // More NAME=value entries for the injector: a third fault, directories or names to
    // watch, a trace file.
    std::vector<std::string> environment = {};
    // The journal as the test left it: a transfer's piece names the journal it was made
    // with, so a settling run needs that very file. Otherwise each run makes it afresh.
    bool keepJournal = false;
};

// The Nth call of `kind` hit in `mode`, failing with `error`.
Fault faultAt(const std::string& kind, long at, const std::string& mode,
              const std::string& error = "EIO");

// What the injector counted in one run that ended normally.
struct FaultReport {
    std::map<std::string, long> calls;  // by kind
    long injected = 0;
    long spanUs = 0;
    bool present = false;  // false when the run did not end normally
};

// The kinds of watched calls the injector counts.
const std::vector<std::string>& faultKinds();

std::string faultInjectorPath();

// The program of that name found on PATH, or empty.
std::string findProgram(const std::string& name);

// Runs `program` in `dir` with the injector preloaded and `fault` planned.
RunResult runWithFault(const ProgramDir& dir, const std::string& program, const std::string& input,
                       const Fault& fault, FaultReport* report = nullptr);

// Runs a command with arguments in `workDir`; standard output goes to a pipe that is
// read to its end, or, with `closedOutput`, to a pipe whose reading end is already closed.
struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // extra NAME=value entries
    std::string input;
    bool closedOutput = false;
};
RunResult runCommand(const std::filesystem::path& workDir, const Command& command);

// The command that runs `argv` (the program and its arguments) under `strace`, which
// injects into its calls as `inject` says (strace's "-e inject=" syntax, such as
// "rename:signal=SIGTERM:when=1"), tracing nothing.
Command underStrace(const std::string& strace, const std::string& inject,
                    std::vector<std::string> argv);

// A dialogue with a running program, step by step: each step waits until standard
// output has shown `awaited` (when not empty), then sends `input`, and may then close
// the reading end of standard output (the reader went away) or standard input.
struct DialogueStep {
    std::string awaited;
    std::string input;
    bool closeOutput = false;
    bool closeInput = false;
};
RunResult runDialogue(const std::filesystem::path& workDir, const std::string& program,
                      const std::vector<DialogueStep>& steps);

// The files in `dir` besides the store, and in the directory "elsewhere" beside it
// besides "shared.dat" (a store behind a link), each store's journal aside: scratch files
// a run left behind.
std::vector<std::string> strayFiles(const ProgramDir& dir);

// Compares two stores and, when they differ, says where, without printing them whole.
testing::AssertionResult sameStore(const std::optional<std::string>& actual,
                                   const std::optional<std::string>& expected);

// The store's bytes without the whole records numbered `accountNo`.
std::string withoutAccount(const std::string& store, std::int32_t accountNo);

// How many times `part` appears in `text`.
std::size_t occurrences(const std::string& text, const std::string& part);

// The part of a transcript after its first menu, where the first operation speaks.
std::string said(const std::string& out);
