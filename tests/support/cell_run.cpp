/*
 * Forks and executes a program whose standard streams, limits and environment were arranged in the
 * child, then collects its output and result in the parent. The streams are opened before the fork
 * with close-on-exec set, so the program keeps just the copies put at 0, 1 and 2. A second thread
 * holds the deadline while the parent blocks in awaitProgram, and stopping that thread tells
 * whether the deadline struck.
 */
#include "tests/support/cell_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// The descriptor the child gets for an output of `kind`: the pipe's writing end, or
// /dev/full; -1 for a closed one.
int outputFor(OutputKind kind, int pipeWriter) {
    if (kind == OutputKind::Pipe) return pipeWriter;
    if (kind == OutputKind::Full) return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    return -1;
}

// In the child: puts `fd` at `target`, or closes `target` when `fd` is -1.
bool place(int fd, int target) {
    // A target that was already closed is what the caller wanted, so EBADF counts as success.
    if (fd < 0) return ::close(target) == 0 || errno == EBADF;
    // The copy dup2 makes has no close-on-exec flag, so it survives execv while the original goes.
    return ::dup2(fd, target) == target;
}

bool limit(int resource, const std::optional<rlim_t>& value) {
    if (!value) return true;
    // Soft and hard limit are set alike, so an unprivileged program cannot raise its own limit
    // again.
    const rlimit limits{*value, *value};
    return ::setrlimit(resource, &limits) == 0;
}

// Kills the process group `pid` once `seconds` have passed, unless stopped first.
class Watchdog {
public:
    Watchdog(pid_t pid, unsigned seconds)
        : thread_([this, pid, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate covers a stop that comes before the wait begins, and wakeups without
              // cause.
              if (!stopped_.wait_for(lock, std::chrono::seconds(seconds),
                                     [this] { return done_; })) {
                  fired_ = true;
                  ::kill(-pid, SIGKILL);
              }
          }) {}
    ~Watchdog() { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // May be called twice, as runCell and then the destructor do: the second call finds nothing to
    // join and returns the same answer. The join comes before fired_ is read, so no lock is needed
    // there.
    bool stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        stopped_.notify_one();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool done_ = false;
    bool fired_ = false;
    // Declared last, because the thread starts during construction and uses the members above at
    // once.
    std::thread thread_;
};

}  // namespace

CellOutcome runCell(const std::filesystem::path& workDir, const CellLaunch& launch) {
    int inFd = -1;
    int silentPipe[2] = {-1, -1};
    if (launch.in == InputKind::Script) {
        // A file in memory takes input of any length before the program starts, where a pipe could
        // fill up with nobody reading.
        inFd = ::memfd_create("stdin", MFD_CLOEXEC);
        if (inFd < 0) throw std::runtime_error("memfd_create failed");
        std::size_t written = 0;
        while (written < launch.input.size()) {
            const ssize_t n = ::write(inFd, launch.input.data() + written,
                                      launch.input.size() - written);
            if (n <= 0) throw std::runtime_error("cannot write the input");
            written += static_cast<std::size_t>(n);
        }
        ::lseek(inFd, 0, SEEK_SET);
    } else if (launch.in == InputKind::Directory) {
        inFd = ::open(workDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (launch.in == InputKind::SilentPipe) {
        if (::pipe2(silentPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        inFd = silentPipe[0];
    }
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int outFd = outputFor(launch.out, outPipe[1]);
    const int errFd = outputFor(launch.err, errPipe[1]);
    // Built before the fork; the pointers lead into launch.argv, which outlives the call.
    std::vector<char*> argv;
    for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        // The streams come before the limits: with a descriptor limit of 2, dup2 onto 2 would be
        // refused. A failure here exits with 127, as a failed execv does.
        if (!place(inFd, 0) || !place(outFd, 1) || !place(errFd, 2) ||
            ::chdir(workDir.c_str()) != 0 || !limit(RLIMIT_NOFILE, launch.descriptors) ||
            !limit(RLIMIT_AS, launch.addressSpace) || !limit(RLIMIT_FSIZE, launch.fileSize)) {
            ::_exit(127);
        }
        // An ignored signal stays ignored across execv, so the test runner's own settings would
        // otherwise reach the program.
        for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) {
            static_cast<void>(std::signal(signal, SIG_DFL));
        }
        for (const std::string& entry : launch.environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // as the child does, whichever runs first
    Watchdog watchdog(pid, launch.deadlineSeconds);
    // While the parent held a writing end, its reader would never see the end of the output.
    for (const int fd : {inFd, outPipe[1], errPipe[1]}) {
        if (fd >= 0) ::close(fd);
    }
    // Only descriptors of /dev/full are left to close; the pipes' ends went above.
    for (const int fd : {outFd, errFd}) {
        if (fd >= 0 && fd != outPipe[1] && fd != errPipe[1]) ::close(fd);
    }
    if (launch.signal != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(launch.signalDelayUs));
        ::kill(pid, launch.signal);
    }
    CellOutcome outcome;
    outcome.run = awaitProgram(pid, outPipe[0], errPipe[0]);
    outcome.hung = watchdog.stop();
    // Held open until the program has ended, since closing it sooner would give the waiting read
    // an end of file.
    if (silentPipe[1] >= 0) ::close(silentPipe[1]);
    return outcome;
}
