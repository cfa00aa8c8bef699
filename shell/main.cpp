#include <csignal>
#include <iostream>

#include "console/console.h"
#include "shell/command_line.h"

int main(int argc, char** argv) {
    // A closed standard output must end the program through a failed write, not a signal
    // that could strike in the middle of a change to the store.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // cannot fail for SIGPIPE
    // A file-size limit must make the write fail with EFBIG, which the change undoes and
    // reports, not kill the program after the operator filled in a whole form.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    std::ios::sync_with_stdio(false);
    attachStandardInput();  // after sync_with_stdio, which gives std::cin a new buffer
    return runCommand(parseCommandLine(argc, argv));
}
