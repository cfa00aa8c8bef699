// While a change is on its way to disk, the signals that ask the program to end (an
// interrupt, a hang-up, a termination or quit request) are held back, so the register is
// left old or new and no scratch file stays behind. When the last DeferredSignals goes, a
// signal that came meanwhile ends the program as it asked.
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
    // Takes those that came while held back as handled, for work that is done once it
    // has told so: ending as they ask would tell otherwise.
    static void discardPending();

private:
    sigset_t saved_;
};
