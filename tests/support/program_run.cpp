/*
 * Runs programs in a temporary directory and collects their output and the way they ended, and
 * builds the byte images that tests compare with the files left behind. ProgramDir::run prepares
 * the standard input and the output channels, forks, sets the limits, identity and environment in
 * the child and executes the program there. The parent then goes through awaitProgram, which
 * empties both outputs with drainPipes before it reaps the child. The rest are helpers that write
 * and read files in the work directory or give expected records and texts.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a caller that must tell the two apart
// checks first, as readFile does for a missing one.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void putInt32(std::string& out, std::size_t offset, std::int32_t value) {
    // Low byte first on any machine: -2 is stored as FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

}  // namespace

// Takes over both descriptors and closes each at its end. Either may be -1 from the start, as poll
// skips a negative one. Both are read together because a program blocked on one full pipe would
// not get to close the other.
void drainPipes(int outFd, std::string& out, int errFd, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = (outFd >= 0 ? 1 : 0) + (errFd >= 0 ? 1 : 0);
    char buffer[65536];
    while (open > 0) {
        // An interrupted poll leaves nothing to look at, so it is simply repeated.
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up arrives without data, and the
            // read is what reports the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // An error other than an interruption counts as the end too. A terminal's master
                // side needs this, since on Linux it fails with EIO once the other side is closed.
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

RunResult awaitProgram(pid_t pid, int outFd, int errFd) {
    RunResult result;
    // Reading comes before waiting: a program with more output than a pipe holds would block in
    // its write, and waitpid would not return.
    drainPipes(outFd, result.out, errFd, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // Only one of the two applies; the other field keeps its default.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProgramDir::ProgramDir() {
    std::string pattern = (fs::temp_directory_path() / "tallykeep-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // One level down, so that the input file and the program's copy that run puts in root_ do not
    // show up in names().
    work_ = root_ / "work";
    fs::create_directory(work_);
}

ProgramDir::~ProgramDir() {
    // With an error code remove_all reports failure without throwing, which must not happen in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ProgramDir::shareWithEveryone() const {
    // mkdtemp leaves the directory to its owner alone. Others get 755 here, to pass through and
    // run the copied program, and full access to the work directory.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    fs::permissions(work_, fs::perms::all);
}

std::vector<std::string> ProgramDir::names() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(work_)) {
        found.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorted, the result can be compared with a
    // fixed list.
    std::sort(found.begin(), found.end());
    return found;
}

void ProgramDir::writeFile(const std::string& name, const std::string& bytes) const {
    spill(work_ / name, bytes);
}

std::optional<std::string> ProgramDir::readFile(const std::string& name) const {
    // Looks at the link itself, so a dangling symbolic link counts as present and reads as an
    // empty string, not as nullopt.
    if (!fs::exists(fs::symlink_status(work_ / name))) return std::nullopt;
    return slurp(work_ / name);
}

bool ProgramDir::exists(const std::string& name) const {
    return fs::exists(fs::symlink_status(work_ / name));
}

bool ProgramDir::holdsScratchFile() const {
    const std::vector<std::string> all = names();
    return std::any_of(all.begin(), all.end(), [](const std::string& name) {
        // The prefix has 9 characters, which leaves exactly 6 for the changing part.
        return name.size() == 15 && name.starts_with("Temp.dat.");
    });
}

void ProgramDir::writeLeftoverScratchFile(const std::string& name, const std::string& bytes) const {
    writeFile(name, bytes);
    EXPECT_EQ(::setxattr((path() / name).c_str(), "user.tallykeep.scratch", "", 0, 0), 0)
        << "the file system keeps no user attributes";
}

RunResult ProgramDir::run(const std::string& program, const std::string& input,
                          const RunOptions& options) const {
    const fs::path in = root_ / "stdin";
    spill(in, input);
    // Another user may not reach the build tree (a clone in a private directory), so it
    // runs a copy of the program kept beside the work directory.
    std::string executable = program;
    if (options.uid) {
        const fs::path copy = root_ / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        executable = copy.string();
    }
    // Output goes through pipes, so a file-size limit applies to the store alone.
    int outPipe[2];
    int errPipe[2];
    if (::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    if (options.outputToTerminal) {
        // Raw mode turns off output processing, so a line feed arrives as written and not as CR
        // LF.
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&outPipe[0], &outPipe[1], nullptr, &raw, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
    } else if (::pipe(outPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The pointers borrow from `executable` and `options`, both of which outlive the exec.
    std::vector<char*> argv{executable.data()};
    for (const std::string& argument : options.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int inFd = ::open(in.c_str(), O_RDONLY);
        // A failure in the child ends in _exit, since returning or a normal exit would run the
        // test program's own code a second time.
        if (inFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outPipe[1], 1) < 0 ||
            ::dup2(errPipe[1], 2) < 0 || ::chdir(work_.c_str()) != 0) {
            ::_exit(127);
        }
        // The program keeps just the duplicates on 0, 1 and 2.
        for (const int fd : {inFd, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            // An ignored signal stays ignored across exec, so a write beyond the limit then fails
            // with EFBIG instead of killing the program.
            if ((options.ignoreFileSizeSignal && std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) ||
                ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(127);
            }
        }
        // Groups come before the user: once setuid has given up root, the process may no longer
        // change them.
        if (options.gid && (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
                            ::setgid(*options.gid) != 0)) {
            ::_exit(127);
        }
        if (options.uid && ::setuid(*options.uid) != 0) ::_exit(127);
        // A statement into a pipe fits COLUMNS: only a test's own may reach the program.
        ::unsetenv("COLUMNS");
        // Runs after the unsetenv above, so a COLUMNS among the entries still takes effect.
        for (const std::string& entry : options.environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        ::alarm(options.timeoutSeconds);  // a hung program fails its test, not the suite
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has closed its write ends by now. With one still open the read would not come to
    // an end, even after the program had exited.
    return awaitProgram(pid, outPipe[0], errPipe[0]);
}

bool loaderCouldNotStart(const RunResult& run) {
    // The message separates this from a failed setup in run's child, which also exits with 127 but
    // prints nothing.
    return run.exitStatus == 127 && run.out.empty() &&
           run.err.find("error while loading shared libraries") != std::string::npos;
}

std::string notInstalled(const std::string& tool, const std::string& package) {
    return tool + " is not installed (Debian package " + package + ")";
}

std::string mainProgram() { return TALLYKEEP_PROGRAM; }
std::string altProgram() { return TALLYKEEP_ALT_PROGRAM; }

std::string storedRecord(std::int32_t accountNo, const std::string& name, char type,
                         std::int32_t balance, unsigned char gapFill) {
    // Bytes 0 to 3 hold the number, 4 to 53 the name, 56 to 59 the balance and 60 the type.
    // `gapFill` shows wherever nothing is written over it: after the name's terminator, at 54 and
    // 55, and from 61 on.
    std::string record(64, static_cast<char>(gapFill));
    putInt32(record, 0, accountNo);
    const std::size_t length = std::min<std::size_t>(name.size(), 50);
    record.replace(4, length, name, 0, length);
    // "Ann" takes bytes 4 to 6 and its terminator byte 7. A name of 50 bytes or more fills the
    // field and has no terminator.
    if (length < 50) record[4 + length] = '\0';
    putInt32(record, 56, balance);
    record[60] = type;
    return record;
}

const std::string MENU =
    "\n\n\t\t\t\t======================\n"
    "\t\t\t\tTALLYKEEP"
    "\n\t\t\t\t======================\n"
    "\t\t\t\t    ::MAIN MENU::\n"
    "\n\t\t\t\t1. NEW ACCOUNT"
    "\n\t\t\t\t2. DEPOSIT AMOUNT"
    "\n\t\t\t\t3. WITHDRAW AMOUNT"
    "\n\t\t\t\t4. BALANCE ENQUIRY"
    "\n\t\t\t\t5. ALL ACCOUNT HOLDER LIST"
    "\n\t\t\t\t6. CLOSE AN ACCOUNT"
    "\n\t\t\t\t7. MODIFY AN ACCOUNT"
    "\n\t\t\t\t8. EXIT"
    "\n\n\t\t\t\tSelect Your Option (1-8): ";

const std::string CREDITS = "\n\n\t\t\tBrought To You By Orvane And Dravelon";

std::string accessAcl(uid_t namedUser) {
    std::string acl;
    const auto put = [&acl](std::uint32_t value, int bytes) {
        // Low byte first, whatever the machine's own order.
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(2, 4);  // the format's version
    const std::uint32_t none = 0xFFFFFFFF;
    const struct {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    } entries[] = {
        {0x01, 6, none}, {0x02, 6, namedUser}, {0x04, 6, none}, {0x10, 6, none}, {0x20, 0, none}};
    // Each entry takes 2 + 2 + 4 bytes, so with the four in front the result is 4 + 5 * 8 = 44
    // bytes long.
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return acl;
}
