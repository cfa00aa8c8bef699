// A copy of a program that the fault injector holds at a chosen call until the test lets
// it go on, so that two copies meet in exactly the order a test needs, every run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/interactive_run.h"

// Sets environment variables for the programs started while it lives.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> entries);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

class PausedCopy {
public:
    // Starts `program` in `workDir`, to wait just before or after (`mode`: pause-before,
    // pause-after) its `at`th watched call of `kind`. The files that say it waits and let
    // it go on are made beside `workDir`, named after `tag`. `arguments` follow the
    // program's name.
    PausedCopy(const std::string& program, const std::filesystem::path& workDir,
               const std::string& kind, long at, const std::string& mode, const std::string& tag,
               const std::vector<std::string>& arguments = {});

    InteractiveRun& run() { return *run_; }
    // Whether it came to the chosen call and waits there, within a generous time.
    bool waitUntilPaused() const;
    void go() const;

private:
    std::filesystem::path paused_;
    std::filesystem::path go_;
    std::unique_ptr<InteractiveRun> run_;
};
