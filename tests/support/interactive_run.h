// Runs a real program with its standard input on a pipe, so a test can answer its
// prompts one at a time and hold it at any point of a dialogue, while other copies of
// the program run beside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

class InteractiveRun {
public:
    // Generous, for a loaded machine and a sanitizer build; reached only when a test fails.
    static constexpr std::chrono::milliseconds PATIENCE{60000};

    // Starts `program` in `workDir`, with `arguments` after its name.
    InteractiveRun(const std::string& program, const std::filesystem::path& workDir,
                   const std::vector<std::string>& arguments = {});
    // A program still running is killed.
    ~InteractiveRun();
    InteractiveRun(const InteractiveRun&) = delete;
    InteractiveRun& operator=(const InteractiveRun&) = delete;

    pid_t pid() const { return pid_; }

    // Writes `text` to the program's standard input.
    void send(const std::string& text);

    // Reads standard output until `text` appears after everything earlier waits matched,
    // and moves past it. False when the output ended or `timeout` passed first.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = PATIENCE);
    // The same for the first of several texts to appear: its index, or -1.
    int waitForAny(const std::vector<std::string>& texts,
                   std::chrono::milliseconds timeout = PATIENCE);

    // Standard output from the start.
    const std::string& output() const { return out_; }
    // Standard output after the last match of waitFor.
    std::string unmatchedOutput() const { return out_.substr(matched_); }

    // Whether the program has `file` open now (compared by device and inode).
    bool hasOpen(const std::filesystem::path& file) const;
    // Waits until the program has `file` open. False on timeout or if it ended.
    bool waitUntilOpen(const std::filesystem::path& file,
                       std::chrono::milliseconds timeout = PATIENCE) const;

    // Stops and continues the program (SIGSTOP, SIGCONT).
    void pause() const;
    void resume() const;

    // Ends standard input, reads the rest of the output and waits for the program to end.
    RunResult finish();

private:
    // Reads what is available within `timeout`; false when both outputs have ended.
    bool readSome(std::chrono::milliseconds timeout);
    bool ended() const;

    pid_t pid_ = -1;
    int in_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t matched_ = 0;
};
