#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "console/console.h"
#include "console/exit_status.h"
#include "console/program_identity.h"
#include "shell/command_line.h"

namespace {

// Memory kept back for the moment memory runs out: enough for the exception that reports
// it, which the runtime's own emergency store may not have had room for at start-up.
constexpr std::size_t MEMORY_RESERVE = std::size_t{64} * 1024;
void* memoryReserve = nullptr;

// The first allocation that fails gives the reserve back and throws, so the failure
// unwinds (removing any scratch file) instead of ending the program in an abort.
void onMemoryExhausted() {
    std::free(memoryReserve);
    memoryReserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

// A standard stream the caller closed (`2>&-`) would otherwise be the number the next file
// opened takes: the register or its journal, where a complaint or a result meant for the
// stream would then land over records. Each closed one is held by a descriptor that can
// neither read nor write, so the stream still fails as a closed one does. False when
// none can be had.
bool holdClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the one closed: the lower ones are open by now.
        int held = ::open("/dev/null", O_PATH);
        if (held == -1) held = ::open("/", O_PATH);
        if (held != fd) return false;
    }
    return true;
}

int sayNoMemory() {
    std::cout.flush();
    std::cerr << PROGRAM_NAME << ": " << std::strerror(ENOMEM) << '\n';
    return exitCode(ExitStatus::Failed);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file; with no stream to say it on, the status alone tells.
    if (!holdClosedStandardStreams()) return exitCode(ExitStatus::Failed);
    // A closed standard output must end the program through a failed write, not a signal
    // that could strike in the middle of a change to the store.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // cannot fail for SIGPIPE
    // A file-size limit must make the write fail with EFBIG, which the change undoes and
    // reports, not kill the program after the operator filled in a whole form.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    // Memory that runs out ends the program with a message and status 1, never an abort.
    // A change reserves what it needs before it is committed, so running out can only
    // refuse it: its scratch file goes as the stack unwinds, and the register is as it was.
    memoryReserve = std::malloc(MEMORY_RESERVE);
    if (memoryReserve == nullptr) return sayNoMemory();
    std::set_new_handler(onMemoryExhausted);
    try {
        std::ios::sync_with_stdio(false);
        attachStandardInput();  // after sync_with_stdio, which gives std::cin a new buffer
        return exitCode(runCommand(parseCommandLine(argc, argv)));
    } catch (const std::bad_alloc&) {
        return sayNoMemory();
    }
}
