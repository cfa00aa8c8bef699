#include "account/store_open.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "account/journal.h"
#include "account/legacy_transfer.h"
#include "account/store_location.h"
#include "account/transfer_intent.h"

namespace {

// Another copy may make and lose a transfer of its own between two of this copy's tries.
constexpr int MOST_SETTLINGS = 3;

// Whether "account.dat" still names the file open on `fd`, whose status goes into
// `locked`. A close in the other copy may have renamed a new store into place (or a failed
// first append removed it) while this copy waited for the lock, and a lock on a file that
// is no longer the store guards nothing.
StoreStatus checkStillNamed(int fd, bool& named, struct stat& locked) {
    struct stat current {};
    if (::fstat(fd, &locked) != 0) return lastError();
    if (::stat(storeFile(), &current) != 0) {
        if (errno != ENOENT) return lastError();
        named = false;
        return {};
    }
    named = sameFile(locked, current);
    return {};
}

// A journal named as the register (-f account.log) is refused before any job reads its
// lines as records, or a change writes over them. A read that fails here is the scan's
// to report.
StoreStatus refuseAJournal(int fd, const struct stat& st) {
    // One read, of the longer header, tells either form: the old one is no start of the new.
    const std::size_t shorter = std::strlen(OLD_JOURNAL_HEADER);
    if (st.st_size < static_cast<off_t>(shorter)) return {};
    std::array<unsigned char, 128> start{};
    static_assert(sizeof start >= std::char_traits<char>::length(JOURNAL_HEADER));
    const std::size_t wanted = std::min(std::strlen(JOURNAL_HEADER),
                                        static_cast<std::size_t>(st.st_size));
    const ssize_t n = readAt(fd, start.data(), wanted, 0);
    if (n <= 0) return {};
    const std::string_view got(reinterpret_cast<const char*>(start.data()),
                               static_cast<std::size_t>(n));
    const bool journal = got.starts_with(OLD_JOURNAL_HEADER) || got.starts_with(JOURNAL_HEADER);
    return journal ? StoreStatus{JOURNAL_NOT_REGISTER} : StoreStatus{};
}

// Whether an interrupted transfer waits to be settled in the store open on `fd`: a piece
// at its end, or a file that version 1.2.0 left beside it.
bool transferLeft(int fd, const struct stat& st) {
    if (transferPieceLeft(fd, st)) return true;
    StoreLocation where;
    return locateStore(where).ok() && legacyTransferLeft(where);
}

// Settles what an interrupted transfer left in or beside the store open read and write
// and locked exclusively on `fd`, which "account.dat" still names.
StoreStatus settleLocked(int fd) {
    StoreLocation where;
    StoreStatus status = locateLockedStore(fd, where);
    TransferRecovery done;
    if (status.ok()) status = settleLegacyTransfer(fd, where, done);
    if (status.ok()) status = settleTransferPiece(fd, where, done);
    return status;
}

// Settles an interrupted transfer under the exclusive lock, which this copy takes for it
// whatever it opened the store for. The store may have been replaced or settled meanwhile:
// then there is nothing to do.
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
    struct stat st {};
    const StoreStatus looked = checkStillNamed(file.fd(), named, st);
    if (!looked.ok() || !named) return looked;
    return settleLocked(file.fd());
}

// Opens the store, locks it, and opens it again for as long as the locked file turns out
// to have been replaced meanwhile, or an interrupted transfer had to be settled first.
StoreFile openLocked(int flags, int operation, LockClock::duration patience) {
    const LockClock::time_point deadline = LockClock::now() + patience;
    int settlings = 0;
    for (int reopened = 0;; ++reopened) {
        StoreFile file = openRegularFile(storeFile(), flags);
        if (!file.isOpen()) return file;
        StoreStatus status = lockUntil(file.fd(), operation, deadline);
        bool named = false;
        struct stat st {};
        if (status.ok()) status = checkStillNamed(file.fd(), named, st);
        if (status.ok() && named) status = refuseAJournal(file.fd(), st);
        if (!status.ok()) return StoreFile::failed(status);
        if (named && !transferLeft(file.fd(), st)) return file;
        if (named) {
            // No record is shown, nor changed, until both sides of the transfer agree.
            file.close();
            status = settleTransfer(deadline);
            if (!status.ok()) return StoreFile::failed(status);
            // Each settling removes what it settled; one left again and again is no
            // intent this copy can settle.
            if (++settlings > MOST_SETTLINGS) {
                return StoreFile::failed(StoreStatus{TRANSFER_UNMATCHED});
            }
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
    struct stat st {};
    if (status.ok()) status = checkStillNamed(file.fd(), same, st);
    if (status.ok() && same && transferLeft(file.fd(), st)) status = settleLocked(file.fd());
    if (!status.ok()) return StoreFile::failed(status);
    if (same) return file;
    file.close();
    return openStoreForWriting(std::max(deadline - LockClock::now(), LockClock::duration::zero()));
}
