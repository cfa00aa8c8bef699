// Opening the store and locking it against the other copies of the program.
//
// Several copies of the program may run on one register at once. Every access locks the
// store file itself with flock: shared for reading, exclusive for changing. A copy never
// waits long for another one, since the other one may be waiting for its operator; when
// the lock stays taken it reports the register busy and changes nothing.
#pragma once

#include <chrono>

#include "account/store_file.h"

enum class StoreAccess {
    Read,     // read only, shared lock: the list, the enquiry and any other reader
    Inspect,  // read and write, shared lock: the look at a record before it is changed,
              // opened for writing so a store the user may not write is refused at once
    Replace,  // read and write, exclusive lock: closing, which renames a new store over
              // this one; opened for writing so a store the user may not write is never
              // replaced, and because an exclusive flock over NFS needs it. A deposit,
              // withdrawal or edit takes its exclusive lock with relockForWriting.
};

using LockClock = std::chrono::steady_clock;

// Long enough for the other copy's file work to end, far too short to wait for its
// operator's typing.
inline constexpr LockClock::duration SHORT_WAIT = std::chrono::seconds(1);
// An operator who has filled in a whole form is worth a longer wait before it is lost.
inline constexpr LockClock::duration FORM_WAIT = std::chrono::seconds(5);

// Opens the existing store (never creates it) and locks it, shared for Read and Inspect
// and exclusive for Replace, until the StoreFile is closed or destroyed. The lock is on the
// file that "account.dat" names once it is granted: a store replaced meanwhile is opened
// again. When another copy of the program keeps a conflicting lock for about a second,
// the result is not open and openStatus().busy() is true. Anything but a regular file is
// refused at once, without waiting for a FIFO's writer (NOT_REGULAR_FILE; EISDIR for a
// directory). Any other failure leaves the errno in openStatus() (ENOENT: there is no
// store yet).
StoreFile openStore(StoreAccess access);

// Takes the flock `operation` (LOCK_SH or LOCK_EX) on an open store, trying for up to
// `patience` without ever blocking in the kernel; STORE_BUSY when it stays taken.
StoreStatus lockStore(int fd, int operation, LockClock::duration patience);
// Lets go of the lock, keeping the file open.
void unlockStore(int fd);

// The same as openStore, opened read and write with an exclusive lock, waiting up to
// `patience`.
StoreFile openStoreForWriting(LockClock::duration patience);

// Takes the exclusive lock on a store opened read and write earlier and let go since.
// When "account.dat" still names that file, it is returned and `same` is true: no close
// has moved a record in it since (it was held open all along, so its inode cannot have
// been reused). Otherwise the store that replaced it is opened as openStoreForWriting
// does, within what is left of `patience`.
StoreFile relockForWriting(StoreFile file, LockClock::duration patience, bool& same);
