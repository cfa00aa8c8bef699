/*
 * Starts programs as child processes and gathers what they print and how they end. runWithFault
 * turns a Fault into environment variables, leaves the run itself to ProgramDir and then reads the
 * injector's report from a file. runCommand and runDialogue fork for themselves: the first lays
 * out the whole input beforehand, the second feeds it through a pipe as output appears. In both,
 * the child puts its pipe ends in place, changes directory and sets an alarm before exec, since
 * the alarm survives it. The remaining functions examine transcripts, store bytes and leftover
 * files once a run is over.
 */
#include "tests/support/fault_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Built on the first call and kept until the test program exits, so callers may hold on to the
// reference.
const std::vector<std::string>& faultKinds() {
    static const std::vector<std::string> kinds = {
        "open",   "tmpfile", "read",      "write",    "fsync", "rename",
        "link",   "unlink",  "ftruncate", "flock",    "stat",  "fstat",
        "fchmod", "fchown",  "getxattr",  "setxattr", "close", "lseek"};
    return kinds;
}

// Whatever is not passed keeps its default: no second fault, no delayed kill, and a journal made
// afresh by runWithFault.
Fault faultAt(const std::string& kind, long at, const std::string& mode, const std::string& error) {
    Fault fault;
    fault.kind = kind;
    fault.at = at;
    fault.mode = mode;
    fault.error = error;
    return fault;
}

// The path is a macro that the build has to define as a string.
std::string faultInjectorPath() { return TALLYKEEP_FAULT_INJECTOR; }

// The trace goes to /dev/null so that strace's lines do not mix with the program's standard error.
// The sanitizer options are given with -E, which sets them for the traced program and not for
// strace; leak detection is off because it cannot work in a process that is already being traced.
Command underStrace(const std::string& strace, const std::string& inject,
                    std::vector<std::string> argv) {
    Command command;
    command.argv = {strace,
                    "-f",
                    "-qq",
                    "-o",
                    "/dev/null",
                    "-e",
                    "inject=" + inject,
                    "-E",
                    "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    command.argv.insert(command.argv.end(), argv.begin(), argv.end());
    return command;
}

// With PATH "/usr/bin:/bin" and the name "strace" this tries "/usr/bin/strace", then
// "/bin/strace", and returns the first that may be executed. The same two directories serve when
// PATH is not set.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // Steps over the colon. After the last directory, end is dirs.size(), so start becomes one
        // more than that and the loop stops.
        start = end + 1;
    }
    return {};
}

namespace {

// Reads pairs of a word and a number up to the first that does not parse. A missing file gives a
// report with `present` false; a word other than the two named here is taken as a kind of call
// with its count.
FaultReport readReport(const fs::path& file) {
    FaultReport report;
    std::ifstream in(file);
    if (!in) return report;
    report.present = true;
    std::string key;
    long value = 0;
    while (in >> key >> value) {
        if (key == "injected") {
            report.injected = value;
        } else if (key == "span_us") {
            report.spanUs = value;
        } else {
            report.calls[key] = value;
        }
    }
    return report;
}

}  // namespace

RunResult runWithFault(const ProgramDir& dir, const std::string& program, const std::string& input,
                       const Fault& fault, FaultReport* report) {
    // Lies beside the work directory, not in it, so strayFiles does not list it. An older report
    // is removed first, or a run that writes none would seem to have reported the earlier counts.
    const fs::path reportFile = dir.path().parent_path() / "fault-report";
    fs::remove(reportFile);
    // Every run makes the journal afresh, so each one makes the calls the counting run made.
    if (!fault.keepJournal) fs::remove(dir.path() / "account.log");
    RunOptions options;
    options.environment = {"LD_PRELOAD=" + faultInjectorPath(),
                           "TALLYKEEP_FAULT_REPORT=" + reportFile.string(),
                           // The sanitizer runtime accepts a preloaded library only so.
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    // With an empty kind none of these are set, and the injector only counts.
    if (!fault.kind.empty()) {
        options.environment.push_back("TALLYKEEP_FAULT_KIND=" + fault.kind);
        options.environment.push_back("TALLYKEEP_FAULT_AT=" + std::to_string(fault.at));
        options.environment.push_back("TALLYKEEP_FAULT_MODE=" + fault.mode);
        options.environment.push_back("TALLYKEEP_FAULT_ERRNO=" + fault.error);
    }
    // No error is passed for the second fault; it shares that of the first.
    if (!fault.kind2.empty()) {
        options.environment.push_back("TALLYKEEP_FAULT2_KIND=" + fault.kind2);
        options.environment.push_back("TALLYKEEP_FAULT2_AT=" + std::to_string(fault.at2));
        options.environment.push_back("TALLYKEEP_FAULT2_MODE=" + fault.mode2);
    }
    options.environment.insert(options.environment.end(), fault.environment.begin(),
                               fault.environment.end());
    // Zero is a real delay and is passed on; only a negative value means that no kill is planned.
    if (fault.killDelayUs >= 0) {
        options.environment.push_back("TALLYKEEP_FAULT_KILL_DELAY_US=" +
                                      std::to_string(fault.killDelayUs));
    }
    RunResult result = dir.run(program, input, options);
    if (report != nullptr) *report = readReport(reportFile);
    return result;
}

// The input lies in a memory file, so the parent never has to write while the child waits for its
// output to be read, and input of any length cannot block the two on each other.
RunResult runCommand(const fs::path& workDir, const Command& command) {
    const int inFd = ::memfd_create("stdin", MFD_CLOEXEC);
    if (inFd < 0) throw std::runtime_error("memfd_create failed");
    std::size_t written = 0;
    // write may take only part of the data. The child shares this descriptor's offset, so after
    // the loop it has to go back to 0, or the program would find its input already at the end.
    while (written < command.input.size()) {
        const ssize_t n = ::write(inFd, command.input.data() + written,
                                  command.input.size() - written);
        if (n <= 0) throw std::runtime_error("cannot write the input");
        written += static_cast<std::size_t>(n);
    }
    ::lseek(inFd, 0, SEEK_SET);
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec removes the original descriptors at exec, while the copies dup2 makes on 0, 1
    // and 2 stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Closed before the fork, so no process holds a reading end and the program's first write to
    // standard output already meets a broken pipe.
    if (command.closedOutput) {
        ::close(outPipe[0]);
        outPipe[0] = -1;
    }
    // The pointers borrow from command.argv, which outlives the fork; exec needs the null at the
    // end.
    std::vector<char*> argv;
    for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // A setup step or exec that fails ends the child with status 127, as a shell reports a command
    // not found. _exit keeps it from flushing stdio buffers copied from the test.
    if (pid == 0) {
        if (::dup2(inFd, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0 ||
            ::chdir(workDir.c_str()) != 0) {
            ::_exit(127);
        }
        ::unsetenv("COLUMNS");  // only a test's own COLUMNS may reach a statement
        for (const std::string& entry : command.environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        // InteractiveRun ignores SIGPIPE in the whole test process, and an ignored signal stays
        // ignored across exec. Without this reset the result of a closedOutput run would depend on
        // which tests ran before.
        static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
        ::alarm(120);  // a hung program fails its test instead of hanging the suite
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(inFd);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has given up its writing ends by now; otherwise the pipes would never come to
    // their end.
    return awaitProgram(pid, outPipe[0], errPipe[0]);
}

// Standard error is not redirected, so the result holds standard output only.
RunResult runDialogue(const fs::path& workDir, const std::string& program,
                      const std::vector<DialogueStep>& steps) {
    int inPipe[2];
    int outPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::dup2(inPipe[0], 0) < 0 || ::dup2(outPipe[1], 1) < 0 ||
            ::chdir(workDir.c_str()) != 0) {
            ::_exit(127);
        }
        ::alarm(120);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    int inFd = inPipe[1];
    int outFd = outPipe[0];
    // The test itself must not die of a write to a program that has gone.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    RunResult result;
    char buffer[65536];
    for (const DialogueStep& step : steps) {
        // Searches all output so far, so a text already shown in an earlier step is not waited for
        // again, and an empty one is found at once. If the program ends first, the loop stops and
        // the step still goes on to its input.
        while (outFd >= 0 && result.out.find(step.awaited) == std::string::npos) {
            const ssize_t n = ::read(outFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.out.append(buffer, static_cast<std::size_t>(n));
        }
        if (inFd >= 0 && !step.input.empty()) {
            (void)::write(inFd, step.input.data(), step.input.size());
        }
        // Setting -1 makes later steps skip their waiting, as nothing more can be read.
        if (step.closeOutput && outFd >= 0) {
            ::close(outFd);
            outFd = -1;
        }
        if (step.closeInput && inFd >= 0) {
            ::close(inFd);
            inFd = -1;
        }
    }
    // The program gets end of input, and its output is drained before waitpid, because a program
    // blocked on a full pipe would never exit.
    if (inFd >= 0) ::close(inFd);
    while (outFd >= 0) {
        const ssize_t n = ::read(outFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    if (outFd >= 0) ::close(outFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    static_cast<void>(std::signal(SIGPIPE, oldPipeHandler));
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// Moves on by one byte, so overlapping matches count: "aa" is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Takes the transcript to begin with the menu and skips that many bytes. The min keeps substr from
// throwing on a shorter transcript; with no second menu, everything to the end is returned.
std::string said(const std::string& out) {
    const std::size_t start = std::min(out.size(), MENU.size());
    const std::size_t next = out.find(MENU, start);
    return out.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

testing::AssertionResult sameStore(const std::optional<std::string>& actual,
                                   const std::optional<std::string>& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    if (!actual) return testing::AssertionFailure() << "there is no store";
    if (!expected)
        return testing::AssertionFailure() << "a store of " << actual->size() << " bytes appeared";
    // If one store is the beginning of the other, this stops at the shorter length: 128 bytes
    // against the same 128 and 64 more differ from byte 128.
    std::size_t at = 0;
    while (at < actual->size() && at < expected->size() && (*actual)[at] == (*expected)[at]) ++at;
    return testing::AssertionFailure() << "a store of " << actual->size() << " bytes, expected "
                                       << expected->size() << "; they differ from byte " << at;
}

// Records are 64 bytes. Of a store of 150 bytes, those at 0 and 64 are examined and the last 22
// bytes are dropped.
std::string withoutAccount(const std::string& store, std::int32_t accountNo) {
    std::string kept;
    for (std::size_t at = 0; at + 64 <= store.size(); at += 64) {
        // The number is the record's first four bytes, lowest first: 2, 1, 0, 0 make 258. The cast
        // to unsigned char keeps a byte above 127 from spreading its sign into the higher bits.
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(store[at + i]))
                    << (8 * i);
        }
        if (static_cast<std::int32_t>(bits) != accountNo) kept.append(store, at, 64);
    }
    return kept;
}

std::vector<std::string> strayFiles(const ProgramDir& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "account.dat" && name != "account.log") names.push_back(name);
    }
    // The directory of a store behind a link, where its scratch files go.
    const fs::path elsewhere = dir.path().parent_path() / "elsewhere";
    if (fs::is_directory(elsewhere)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(elsewhere)) {
            const std::string name = entry.path().filename().string();
            if (name != "shared.dat" && name != "shared.log") names.push_back("elsewhere/" + name);
        }
    }
    // Directory order is unspecified, so sorting gives tests a fixed list to compare with.
    std::sort(names.begin(), names.end());
    return names;
}
