/*
 * Blocks the ending signals for an object's lifetime, then restores the mask it found, so nested
 * objects unblock only when the outermost goes.
 */
#include "account/deferred_signals.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    return set;
}

}  // namespace

DeferredSignals::DeferredSignals() {
    const sigset_t set = endingSignals();
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

DeferredSignals::~DeferredSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool DeferredSignals::pending() {
    sigset_t waiting;
    if (sigpending(&waiting) != 0) return false;
    return std::ranges::any_of(ENDING_SIGNALS,
                               [&waiting](int sig) { return sigismember(&waiting, sig) == 1; });
}

void DeferredSignals::discardPending() {
    const sigset_t set = endingSignals();
    const timespec none{};
    // The zero timeout makes this a poll: each call takes one pending signal, until none is left.
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
}
