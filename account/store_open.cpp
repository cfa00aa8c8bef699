#include "account/store_open.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "account/store_location.h"
#include "account/transfer_intent.h"

namespace {

constexpr LockClock::duration RETRY_PAUSE = std::chrono::milliseconds(10);

// Takes the flock `operation` without ever blocking in the kernel, trying again until
// `deadline`. The deadline is read before each try, so a try always follows the last
// pause: a copy that was held up past its deadline still gets the lock if it is free.
StoreStatus lockUntil(int fd, int operation, LockClock::time_point deadline) {
    for (;;) {
        const bool lastTry = LockClock::now() >= deadline;
        if (::flock(fd, operation | LOCK_NB) == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return lastError();
        if (lastTry) return StoreStatus{STORE_BUSY};
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

// Whether "account.dat" still names the file open on `fd`. A close in the other copy may
// have renamed a new store into place (or a failed first append removed it) while this
// copy waited for the lock, and a lock on a file that is no longer the store guards
// nothing.
StoreStatus checkStillNamed(int fd, bool& named) {
    struct stat locked {};
    struct stat current {};
    if (::fstat(fd, &locked) != 0) return lastError();
    if (::stat(storeFile(), &current) != 0) {
        if (errno != ENOENT) return lastError();
        named = false;
        return {};
    }
    named = locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
    return {};
}

// Whether an interrupted transfer's intent lies beside the store: the one look that every
// opening of the store pays for it.
bool transferLeftBeside() {
    StoreLocation where;
    return locateStore(where).ok() && transferPending(where);
}

// Settles the intent beside the store open read and write and locked exclusively on
// `fd`, which "account.dat" still names.
StoreStatus settleLocked(int fd) {
    StoreLocation where;
    StoreStatus status = locateLockedStore(fd, where);
    TransferRecovery done;
    if (status.ok()) status = recoverTransfer(fd, where, done);
    return status;
}

// Settles the intent that an interrupted transfer left beside the store, under the
// exclusive lock, which this copy takes for it whatever it opened the store for. The
// store may have been replaced or settled meanwhile: then there is nothing to do.
StoreStatus settleTransfer(LockClock::time_point deadline) {
    StoreFile file = openRegularFile(storeFile(), O_RDWR);
    if (!file.isOpen()) {
        const int error = file.openStatus().error;
        return StoreStatus{error == EACCES || error == EROFS || error == EPERM ? TRANSFER_PENDING
                                                                               : error};
    }
    const StoreStatus locked = lockUntil(file.fd(), LOCK_EX, deadline);
    if (!locked.ok()) return locked;
    bool named = false;
    const StoreStatus looked = checkStillNamed(file.fd(), named);
    if (!looked.ok() || !named) return looked;
    return settleLocked(file.fd());
}

// Opens the store, locks it, and opens it again for as long as the locked file turns out
// to have been replaced meanwhile, or an interrupted transfer had to be settled first.
StoreFile openLocked(int flags, int operation, LockClock::duration patience) {
    const LockClock::time_point deadline = LockClock::now() + patience;
    for (int reopened = 0;; ++reopened) {
        StoreFile file = openRegularFile(storeFile(), flags);
        if (!file.isOpen()) return file;
        StoreStatus status = lockUntil(file.fd(), operation, deadline);
        bool named = false;
        if (status.ok()) status = checkStillNamed(file.fd(), named);
        if (!status.ok()) return StoreFile::failed(status);
        if (named && !transferLeftBeside()) return file;
        if (named) {
            // No record is shown, nor changed, until both sides of the transfer agree.
            file.close();
            status = settleTransfer(deadline);
            if (!status.ok()) return StoreFile::failed(status);
            continue;
        }
        // The store that replaced this one always gets a try, even past the deadline; one
        // replaced again and again means the other copy is busy with it.
        if (reopened > 0 && LockClock::now() >= deadline) {
            return StoreFile::failed(StoreStatus{STORE_BUSY});
        }
    }
}

}  // namespace

StoreStatus lockStore(int fd, int operation, LockClock::duration patience) {
    return lockUntil(fd, operation, LockClock::now() + patience);
}

void unlockStore(int fd) { (void)::flock(fd, LOCK_UN); }

StoreFile openStore(StoreAccess access) {
    switch (access) {
    case StoreAccess::Read:
        return openLocked(O_RDONLY, LOCK_SH, SHORT_WAIT);
    case StoreAccess::Inspect:
        return openLocked(O_RDWR, LOCK_SH, SHORT_WAIT);
    case StoreAccess::Replace:
        break;
    }
    return openStoreForWriting(SHORT_WAIT);
}

StoreFile openStoreForWriting(LockClock::duration patience) {
    return openLocked(O_RDWR, LOCK_EX, patience);
}

StoreFile relockForWriting(StoreFile file, LockClock::duration patience, bool& same) {
    same = false;
    const LockClock::time_point deadline = LockClock::now() + patience;
    StoreStatus status = lockUntil(file.fd(), LOCK_EX, deadline);
    if (status.ok()) status = checkStillNamed(file.fd(), same);
    if (status.ok() && same && transferLeftBeside()) status = settleLocked(file.fd());
    if (!status.ok()) return StoreFile::failed(status);
    if (same) return file;
    file.close();
    return openStoreForWriting(std::max(deadline - LockClock::now(), LockClock::duration::zero()));
}
