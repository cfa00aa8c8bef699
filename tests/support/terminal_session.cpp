/*
 * Runs a program on a pseudo-terminal of its own and plays the person at the keyboard. type writes
 * keys to the master side, and waitUntil and waitForExit pull the program's output through
 * readSome into screen_. Output is read only during those two waits, so the screen stands still
 * between them. closed_ records that the terminal has ended, and child_ is set to -1 once the
 * program has been reaped.
 */
#include "tests/support/terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    // The cast drops fractions of a millisecond, and a deadline already past gives 0, since a
    // negative timeout would make poll wait without limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TerminalSession::TerminalSession(const std::string& program, const std::filesystem::path& workDir) {
    winsize size{};
    size.ws_row = ROWS;
    size.ws_col = COLUMNS;
    const std::string dir = workDir.string();
    // The size is set as the terminal is created, so the program finds it from its first
    // instruction.
    child_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) throw std::runtime_error("forkpty failed");
    if (child_ == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::alarm(120);  // a hung program fails its test instead of hanging the suite
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

TerminalSession::~TerminalSession() {
    // After waitForExit has reaped the program child_ is -1, and a signal must not go to a process
    // number that may have been reused.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master_ >= 0) ::close(master_);
}

void TerminalSession::type(std::string_view keys) {
    while (!keys.empty()) {
        // One write may take only part of the keys; the rest go round again.
        const ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot type into the terminal");
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

// False means the terminal has closed; true does not promise that anything was read, so callers
// loop on their own condition.
bool TerminalSession::readSome(std::chrono::steady_clock::time_point deadline) {
    if (closed_) return false;
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, millisecondsUntil(deadline));
    if (ready <= 0) return true;  // timed out or interrupted: the caller checks the time
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
        screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    closed_ = true;  // EIO: the program and everything it started have let go of it
    return false;
}

bool TerminalSession::waitUntil(const std::function<bool(const ScreenModel&)>& done,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(screen_)) {
        if (std::chrono::steady_clock::now() >= deadline || !readSome(deadline)) {
            return done(screen_);
        }
    }
    return true;
}

std::optional<int> TerminalSession::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reading on while waiting keeps the program from blocking on a full terminal buffer before it
    // can exit.
    while (std::chrono::steady_clock::now() < deadline && readSome(deadline)) {
    }
    if (!closed_) return std::nullopt;  // still running; the destructor ends it
    // The terminal closes as the program ends, so this wait is short.
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    child_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program ended by a signal has no exit status, so it gives the same empty result as a
    // timeout.
    return std::nullopt;
}
