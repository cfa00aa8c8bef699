// Counting the watched calls, deciding what to do with each, and the report at exit.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fault_injector/fault_injector.h"

namespace fault_injector {

namespace {

// Decides the fate of each watched call and sums up the run. decide() runs before the real call:
// it counts the call under its kind, matches the count against the planned faults and returns a
// Decision; afterCall() then carries out the pause or signal due once the call is made. Both stamp
// the monotonic clock into the shared state, from which the exit report takes its span. watch()
// and unwatch() maintain the table of watched descriptors.
long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The third fault is a standing condition of the run (no unnamed files, say), so its
// hits are not counted as injected.
void countInjected(const Plan* plan) {
    // Compares addresses, so callers must pass a pointer into state.plans, not to a copy.
    if (plan != &state.plans[PLANS - 1]) ++state.injected;
}

}  // namespace

Decision decide(Kind kind) {
    configure();
    const long long now = nowNs();
    state.lastCallNs = now;
    // The first write starts the measured span and, if a kill delay is set, the one thread that
    // runs killLater().
    if (kind == WRITE && state.firstWriteNs < 0) {
        state.firstWriteNs = now;
        if (state.killDelayUs >= 0 && !state.killerStarted) {
            state.killerStarted = true;
            pthread_t thread;
            if (pthread_create(&thread, nullptr, killLater, nullptr) == 0) pthread_detach(thread);
        }
    }
    // Counted before matching, so a plan's `at` is 1 for the first call of its kind.
    const long n = ++state.counts[kind];
    Decision decision;
    const Plan* plan = nullptr;
    for (const Plan& candidate : state.plans) {
        if (kind != candidate.kind || candidate.mode == NONE) continue;
        // With `at` 3, ONCE hits only call 3, while ALWAYS hits 3, 4, 5 and so on.
        const bool fromThenOn = candidate.mode == ALWAYS || candidate.mode == SKIP_ALWAYS;
        if (n == candidate.at || (fromThenOn && n > candidate.at)) {
            plan = &candidate;
            break;  // the first fault planned for this call wins
        }
    }
    if (plan == nullptr) return decision;
    decision.error = plan->error;
    switch (plan->mode) {
    case ONCE:
    case ALWAYS:
        countInjected(plan);
        decision.action = Action::Fail;
        break;
    case KILL_BEFORE:
        killNow();
        break;
    case KILL_AFTER:
        decision.signalAfter = SIGKILL;
        break;
    case STOP_AFTER:
        decision.signalAfter = SIGSTOP;
        break;
    case PAUSE_BEFORE:
        countInjected(plan);
        pauseHere();
        break;
    case PAUSE_AFTER:
        countInjected(plan);
        decision.pauseAfter = true;
        break;
    case SKIP:
    case SKIP_ALWAYS:
        countInjected(plan);
        decision.action = Action::Pretend;
        break;
    case SHORT:
        countInjected(plan);
        // Only a write can come out short; for other kinds SHORT becomes a failure.
        decision.action = kind == WRITE ? Action::Shorten : Action::Fail;
        break;
    case NONE:
        break;
    }
    return decision;
}

void afterCall(const Decision& decision) {
    // Stamped before any pause, so a pause after the last call does not lengthen the span.
    state.lastCallNs = nowNs();
    if (decision.pauseAfter) pauseHere();
    if (decision.signalAfter != 0) kill(getpid(), decision.signalAfter);
}

void watch(int fd) {
    // Descriptors 0 to 2 are left out, so the standard streams are not marked here.
    if (fd > 2 && fd < MAX_FD) state.watched[fd] = true;
}

void unwatch(int fd) {
    if (fd >= 0 && fd < MAX_FD) state.watched[fd] = false;
    // Frees the directory slots too, or a reused descriptor number would still match the old
    // directory.
    for (DirSlot& slot : state.dirs) {
        if (slot.fd == fd) slot.fd = -1;
    }
}

namespace {

void writeReport() {
    configure();
    if (state.report == nullptr) return;
    const int fd = calls().open(state.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[2048];
    int length = 0;
    for (int k = 0; k < KINDS; ++k) {
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                "%s %ld\n", KIND_NAMES[k], state.counts[k]);
    }
    // Nanoseconds become microseconds, so 2,500,000 gives 2500; a run without a write reports 0.
    const long long spanUs = state.firstWriteNs < 0
                                 ? 0
                                 : (state.lastCallNs - state.firstWriteNs) / 1000;
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                            "injected %ld\nspan_us %lld\n", state.injected, spanUs);
    (void)calls().write(fd, text, static_cast<size_t>(length));
    calls().close(fd);
}

// Runs on a normal exit; a process killed by a signal leaves no report.
__attribute__((destructor)) void reportAtExit() { writeReport(); }

}  // namespace

}  // namespace fault_injector
