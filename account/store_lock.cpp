/*
 * Takes flock locks by polling: a non-blocking try, a short pause, and another try until the
 * deadline has passed.
 */
#include "account/store_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "account/store_file.h"

namespace {

constexpr LockClock::duration RETRY_PAUSE = std::chrono::milliseconds(10);

}  // namespace

StoreStatus lockUntil(int fd, int operation, LockClock::time_point deadline) {
    for (;;) {
        const bool lastTry = LockClock::now() >= deadline;
        if (::flock(fd, operation | LOCK_NB) == 0) return {};
        // Retried at once, even on the last try, since an interrupted call has not told whether
        // the lock is free.
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return lastError();
        if (lastTry) return StoreStatus{STORE_BUSY};
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

StoreStatus lockStore(int fd, int operation, LockClock::duration patience) {
    return lockUntil(fd, operation, LockClock::now() + patience);
}

void unlockStore(int fd) { (void)::flock(fd, LOCK_UN); }
