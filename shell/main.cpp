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

int sayNoMemory() {
    std::cout.flush();
    std::cerr << PROGRAM_NAME << ": " << std::strerror(ENOMEM) << '\n';
    return exitCode(ExitStatus::Failed);
}

}  // namespace

int main(int argc, char** argv) {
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
