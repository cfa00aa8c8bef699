/*
 * Starts a program with the fault injector preloaded and steers it through two marker files. The
 * constructor clears both markers and sets the injector's variables just long enough to start the
 * process; after that waitUntilPaused polls for one file and go creates the other.
 */
#include "tests/support/paused_copy.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/fault_run.h"

ScopedEnvironment::ScopedEnvironment(std::vector<std::pair<std::string, std::string>> entries)
    : entries_(std::move(entries)) {
    for (const auto& [name, value] : entries_) ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    // The names are removed outright; a value one had before the constructor is not put back.
    for (const auto& entry : entries_) ::unsetenv(entry.first.c_str());
}

PausedCopy::PausedCopy(const std::string& program, const std::filesystem::path& workDir,
                       const std::string& kind, long at, const std::string& mode,
                       const std::string& tag, const std::vector<std::string>& arguments)
    : paused_(workDir.parent_path() / (tag + ".paused")),
      go_(workDir.parent_path() / (tag + ".go")) {
    // A marker left by an earlier copy with the same tag would make waitUntilPaused return true at
    // once.
    std::filesystem::remove(paused_);
    std::filesystem::remove(go_);
    // Has to outlive the start of the program below, which takes its environment from this
    // process. The ASan option keeps its runtime from refusing to start because another library is
    // loaded ahead of it.
    const ScopedEnvironment faults({{"LD_PRELOAD", faultInjectorPath()},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                    {"TALLYKEEP_FAULT_KIND", kind},
                                    {"TALLYKEEP_FAULT_AT", std::to_string(at)},
                                    {"TALLYKEEP_FAULT_MODE", mode},
                                    {"TALLYKEEP_FAULT_PAUSED", paused_.string()},
                                    {"TALLYKEEP_FAULT_GO", go_.string()}});
    run_ = std::make_unique<InteractiveRun>(program, workDir, arguments);
}

bool PausedCopy::waitUntilPaused() const {
    const auto deadline = std::chrono::steady_clock::now() + InteractiveRun::PATIENCE;
    while (!std::filesystem::exists(paused_)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void PausedCopy::go() const { std::ofstream{go_}; }
