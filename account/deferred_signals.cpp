/*
 * Blocks the ending signals in the signal mask, so one that arrives stays pending in the kernel,
 * where long work can poll for it, until a destructor restores a mask that admits it.
 */
#include "account/deferred_signals.h"

#include <algorithm>

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

// Set once a command's change is made; never cleared, as the program ends soon after.
bool heldUntilExit = false;

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    return set;
}

}  // namespace

DeferredSignals::DeferredSignals() {
    const sigset_t set = endingSignals();
    // With nested objects, the inner one saves an already blocking mask, so its destructor
    // releases nothing.
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

DeferredSignals::~DeferredSignals() {
    sigset_t restored = saved_;
    // A mask saved before holdUntilExit() may lack these signals; restored unchanged, it would let
    // a pending one end the program.
    if (heldUntilExit) {
        for (const int sig : ENDING_SIGNALS) sigaddset(&restored, sig);
    }
    sigprocmask(SIG_SETMASK, &restored, nullptr);
}

bool DeferredSignals::pending() {
    sigset_t waiting;
    if (sigpending(&waiting) != 0) return false;
    return std::ranges::any_of(ENDING_SIGNALS,
                               [&waiting](int sig) { return sigismember(&waiting, sig) == 1; });
}

void DeferredSignals::holdUntilExit() {
    heldUntilExit = true;
    const sigset_t set = endingSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}
