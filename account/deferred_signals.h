// While a change is on its way to disk, the signals that ask the program to end (an
// interrupt, a hang-up, a termination or quit request) are held back, so the register is
// left old or new and no scratch file stays behind. When the last DeferredSignals goes, a
// signal that came meanwhile ends the program as it asked, unless a command has made its
// change: from then on they stay held until the program exits (holdUntilExit).
#pragma once

#include <signal.h>

class DeferredSignals {
public:
    DeferredSignals();
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

    // Whether one of them came while held back: long work stops early and undoes itself.
    static bool pending();
    // Holds them back from now until the program exits, whatever DeferredSignals goes
    // meanwhile, for a command whose change is made: ended by one of them after its
    // commit, it would look failed to a script, which would make the change again. Those
    // that came, and come, are taken as handled.
    static void holdUntilExit();

private:
    sigset_t saved_;
};
