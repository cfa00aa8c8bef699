// Locking the store against the other copies of the program.
//
// Several copies of the program may run on one register at once. Every access locks the
// store file itself with flock: shared for reading, exclusive for changing. A copy never
// waits long for another one, since the other one may be waiting for its operator; when
// the lock stays taken it reports the register busy and changes nothing.
#pragma once

#include <chrono>

#include "account/store_status.h"

using LockClock = std::chrono::steady_clock;

// Long enough for the other copy's file work to end, far too short to wait for its
// operator's typing.
inline constexpr LockClock::duration SHORT_WAIT = std::chrono::seconds(1);
// An operator who has filled in a whole form is worth a longer wait before it is lost.
inline constexpr LockClock::duration FORM_WAIT = std::chrono::seconds(5);

// Takes the flock `operation` (LOCK_SH or LOCK_EX) on an open store, trying until
// `deadline` without ever blocking in the kernel; STORE_BUSY when it stays taken. The
// deadline is read before each try, so a try always follows the last pause: a copy that
// was held up past its deadline still gets the lock if it is free.
StoreStatus lockUntil(int fd, int operation, LockClock::time_point deadline);
// The same, trying for up to `patience`.
StoreStatus lockStore(int fd, int operation, LockClock::duration patience);
// Lets go of the lock, keeping the file open.
void unlockStore(int fd);
