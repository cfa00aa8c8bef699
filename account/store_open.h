// Opening the store and locking it against the other copies of the program (see
// store_lock.h). Every opening settles what an interrupted transfer left first (see
// transfer_intent.h), so no job reads a record before both sides of it agree.
#pragma once

#include "account/store_file.h"
#include "account/store_lock.h"

enum class StoreAccess {
    Read,     // read only, shared lock: the list, the enquiry and any other reader
    Inspect,  // read and write, shared lock: the look at a record before it is changed,
              // opened for writing so a store the user may not write is refused at once
    Replace,  // read and write, exclusive lock: closing, which renames a new store over
              // this one; opened for writing so a store the user may not write is never
              // replaced, and because an exclusive flock over NFS needs it. A deposit,
              // withdrawal or edit takes its exclusive lock with relockForWriting.
};

// Opens the existing store (never creates it) and locks it, shared for Read and Inspect
// and exclusive for Replace, until the StoreFile is closed or destroyed. The lock is on the
// file that "account.dat" names once it is granted: a store replaced meanwhile is opened
// again. When another copy of the program keeps a conflicting lock for about a second,
// the result is not open and openStatus().busy() is true. Anything but a regular file is
// refused at once, without waiting for a FIFO's writer (NOT_REGULAR_FILE; EISDIR for a
// directory). Any other failure leaves the errno in openStatus() (ENOENT: there is no
// store yet).
StoreFile openStore(StoreAccess access);

// The same as openStore, opened read and write with an exclusive lock, waiting up to
// `patience`.
StoreFile openStoreForWriting(LockClock::duration patience);

// Takes the exclusive lock on a store opened read and write earlier and let go since.
// When "account.dat" still names that file, it is returned and `same` is true: no close
// has moved a record in it since (it was held open all along, so its inode cannot have
// been reused). Otherwise the store that replaced it is opened as openStoreForWriting
// does, within what is left of `patience`.
StoreFile relockForWriting(StoreFile file, LockClock::duration patience, bool& same);
