/*
 * Drives a program that keeps running while the test talks to it over three pipes. The constructor
 * starts it, send writes to its input, and waitForAny collects output through readSome until an
 * expected text turns up. matched_ remembers how far the output has been consumed, so successive
 * waits move forward through it. finish ends the input, gathers the rest and reaps the process;
 * the destructor kills a program that was never finished.
 */
#include "tests/support/interactive_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// The -1 makes a second close harmless and marks the stream as ended for readSome and its callers.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Never below zero, because poll takes a negative timeout as waiting without limit.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return std::max(left, milliseconds(0));
}

}  // namespace

InteractiveRun::InteractiveRun(const std::string& program, const fs::path& workDir,
                               const std::vector<std::string>& arguments) {
    // A program that ended early must fail its test, not kill the test with SIGPIPE.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // cannot fail for SIGPIPE
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    makePipe(inPipe);
    makePipe(outPipe);
    makePipe(errPipe);
    // Spawned rather than forked: a sanitizer build's large mappings make every fork of
    // the test slow. The pipes are close-on-exec, so a program started by another thread
    // at the same time inherits none of this one's ends.
    posix_spawn_file_actions_t actions;
    // The actions run in the child in the order they are added. The copies on 0, 1 and 2 do not
    // inherit close-on-exec, so they outlive the exec.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, and it does not search PATH for the program.
    const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                                     environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    in_ = inPipe[1];
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

// After finish, pid_ is -1 and nothing is killed. SIGKILL also ends a program that pause has
// stopped.
InteractiveRun::~InteractiveRun() {
    closeFd(in_);
    closeFd(outFd_);
    closeFd(errFd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void InteractiveRun::send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program is gone; its output tells the test why
        done += static_cast<std::size_t>(n);
    }
}

// Waits once, for at most `timeout`, and returns whether either output is still open, not whether
// anything arrived. Both are read together, so a program writing much to one cannot stall while
// the test looks at the other.
bool InteractiveRun::readSome(std::chrono::milliseconds timeout) {
    // poll skips an entry whose descriptor is -1, so an output that has ended needs no special
    // case.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    int* owners[2] = {&outFd_, &errFd_};
    if (outFd_ < 0 && errFd_ < 0) return false;
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    // A timeout or an interrupting signal ended nothing; the callers check their own deadlines.
    if (ready <= 0) return true;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, a hang-up too: read then returns 0 and the descriptor is
        // closed below.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeFd(*owners[i]);
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

bool InteractiveRun::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    return waitForAny({text}, timeout) == 0;
}

// Returns the index of the text that comes earliest in the output, whatever its place in `texts`;
// on a tie the lower index wins. With "Name: Error" unread and texts {"Error", "Name"} it returns
// 1 and sets matched_ to 4, so a later wait for "Error" still finds it.
int InteractiveRun::waitForAny(const std::vector<std::string>& texts,
                               std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        int first = -1;
        std::size_t firstAt = std::string::npos;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // A text not found gives npos, the largest value, which is never less than firstAt.
            const std::size_t at = out_.find(texts[i], matched_);
            if (at < firstAt) {
                firstAt = at;
                first = static_cast<int>(i);
            }
        }
        if (first >= 0) {
            matched_ = firstAt + texts[static_cast<std::size_t>(first)].size();
            return first;
        }
        // Tested after the search, so text already collected is found even with a timeout of zero.
        // Only standard output is searched, so its end settles the wait.
        if (outFd_ < 0 || Clock::now() >= deadline) return -1;
        readSome(remaining(deadline));
    }
}

bool InteractiveRun::ended() const {
    // Looks without reaping, so finish() still collects the exit status.
    siginfo_t info{};
    // With WNOHANG, waitid succeeds for a program still running and leaves si_pid 0. A failing
    // call, as when the child was already reaped, counts as ended.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

// Compares device and inode rather than names, so a file reached through a symbolic link is
// recognised too. If the file or the process's descriptor list is not there, the answer is false.
bool InteractiveRun::hasOpen(const fs::path& file) const {
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) return false;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
        struct stat opened {};
        // A descriptor may be closed between the listing and this call.
        if (::stat(entry.path().c_str(), &opened) != 0) continue;
        if (opened.st_dev == target.st_dev && opened.st_ino == target.st_ino) return true;
    }
    return false;
}

// Gives up as soon as the program has ended, without sitting out the timeout.
bool InteractiveRun::waitUntilOpen(const fs::path& file, std::chrono::milliseconds timeout) const {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!hasOpen(file)) {
        if (Clock::now() >= deadline || ended()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// SIGSTOP cannot be caught or ignored, and the stopped program keeps its open files and locks.
void InteractiveRun::pause() const { ::kill(pid_, SIGSTOP); }

void InteractiveRun::resume() const { ::kill(pid_, SIGCONT); }

// Closing the input lets a program that reads to the end of it finish by itself.
RunResult InteractiveRun::finish() {
    closeFd(in_);
    const Clock::time_point deadline = Clock::now() + PATIENCE;
    while (readSome(remaining(deadline)) && Clock::now() < deadline) {
    }
    RunResult result;
    // An output still open after PATIENCE means the program hangs; killing it lets waitpid return,
    // and the result then shows SIGKILL.
    if (outFd_ >= 0 || errFd_ >= 0) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The process number may be reused once reaped, so the destructor must not signal it.
    pid_ = -1;
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = out_;
    result.err = err_;
    return result;
}
