#include <csignal>
#include <iostream>

#include "shell/menu.h"

int main() {
    // A closed standard output must end the program through a failed write, not a signal
    // that could strike in the middle of a change to the store.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    return runMenu();
}
