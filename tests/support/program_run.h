// Runs the real programs in a fresh temporary directory with a scripted standard input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A POSIX access ACL in the kernel's extended-attribute form, as setxattr takes it for
// "system.posix_acl_access": the owner, one named user and the group may read and write,
// others nothing.
std::string accessAcl(uid_t namedUser);

struct RunResult {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 when the program was ended by a signal
    int signal = 0;
};

// Whether the program never started: the dynamic loader ended it (status 127) before
// main, as under an address-space limit too small to map the shared libraries of a build
// linked to the system's C++ runtime. Such a run changed nothing.
bool loaderCouldNotStart(const RunResult& run);

// Why a test is skipped for a tool this machine lacks: "TOOL is not installed (Debian
// package PACKAGE)", so that the skip says what to install.
std::string notInstalled(const std::string& tool, const std::string& package);

struct RunOptions {
    // A file-size limit in bytes, with SIGXFSZ ignored, so writes past it fail.
    std::optional<std::uint64_t> fileSizeLimit;
    std::vector<std::string> environment;  // extra NAME=value entries
    // Command-line arguments after the program name. Initialised so that the older
    // two-member braced forms stay warning-free.
    std::vector<std::string> arguments = {};
    // The program is killed with SIGALRM after this long, so a hang fails its test.
    unsigned timeoutSeconds = 120;
    // Run as this user and group, with these supplementary groups (the tests run as root).
    std::optional<uid_t> uid = {};
    std::optional<gid_t> gid = {};
    std::vector<gid_t> groups = {};
    // False: SIGXFSZ keeps its default action, so only the program itself can ignore it.
    bool ignoreFileSizeSignal = true;
    // Standard output on a pseudo-terminal that passes every byte unchanged (no CR added
    // before LF), for what the program does only on a terminal.
    bool outputToTerminal = false;
};

// A scratch working directory that is removed with everything in it.
class ProgramDir {
public:
    ProgramDir();
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    const std::filesystem::path& path() const { return work_; }
    // Lets any user into the work directory and write there, for runs as another user.
    void shareWithEveryone() const;
    // The names in the work directory, sorted.
    std::vector<std::string> names() const;

    void writeFile(const std::string& name, const std::string& bytes) const;
    // The bytes of the file, or nullopt when there is none.
    std::optional<std::string> readFile(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Whether a scratch file the program builds a register in ("Temp.dat." and six
    // characters) is in the work directory.
    bool holdsScratchFile() const;
    // Writes `name` (relative to the work directory) as a scratch file that a killed copy
    // left: its bytes, and the mark the program's scratch files carry.
    void writeLeftoverScratchFile(const std::string& name, const std::string& bytes) const;

    void writeStore(const std::string& bytes) const { writeFile("account.dat", bytes); }
    std::optional<std::string> store() const { return readFile("account.dat"); }

    RunResult run(const std::string& program, const std::string& input,
                  const RunOptions& options = {}) const;

private:
    std::filesystem::path root_;
    std::filesystem::path work_;
};

// Reads both pipes to their ends, whichever has data first, and closes them. A pipe given
// as -1 is not read.
void drainPipes(int outFd, std::string& out, int errFd, std::string& err);

// Reads a started program's output to its end and waits for it to end.
RunResult awaitProgram(pid_t pid, int outFd, int errFd);

// The programs under test, as built beside the tests.
std::string mainProgram();
std::string altProgram();

// One stored record, encoded byte by byte, independently of the program's own encoder.
// `gapFill` goes into the two alignment gaps and after the name's terminator.
std::string storedRecord(std::int32_t accountNo, const std::string& name, char type,
                         std::int32_t balance, unsigned char gapFill = 0);

// The screen texts every session shows.
extern const std::string MENU;
extern const std::string CREDITS;
