// Runs a program on a pseudo-terminal, as a person at a terminal would, and keeps a model
// of what its screen shows. Nothing here sleeps: every wait reads the program's output
// as it comes and ends when its condition holds or its time is up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/screen_model.h"

class TerminalSession {
public:
    static constexpr int ROWS = 24;
    static constexpr int COLUMNS = 80;

    TerminalSession(const std::string& program, const std::filesystem::path& workDir);
    ~TerminalSession();  // a program still running is killed
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Keys as typed; the terminal echoes them and hands the program a line at Enter.
    void type(std::string_view keys);

    // Reads output until `done` holds for the screen. False when the time ran out first.
    bool waitUntil(const std::function<bool(const ScreenModel&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForText(std::string_view text) {
        return waitUntil([&](const ScreenModel& s) { return s.contains(text); });
    }
    // Reads output until the program ends; its exit status, or nullopt when it was
    // killed by a signal or did not end in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    const ScreenModel& screen() const { return screen_; }

private:
    // Reads what is there, waiting at most until `deadline`. False once the terminal
    // has closed.
    bool readSome(std::chrono::steady_clock::time_point deadline);

    ScreenModel screen_{ROWS, COLUMNS};
    int master_ = -1;
    pid_t child_ = -1;
    bool closed_ = false;
};
