// Version 1.2.0 kept an interrupted transfer's intent in a file beside the register
// ("account.transfer" for "account.dat", named as the journal is, with ".transfer" for
// ".log"). Nothing writes such a file any more; a register left with one is settled once,
// with the checks a piece gets (see transfer_intent.h), and the file removed. Its layout,
// little-endian:
//
//   offset  size  content
//        0     8  "TKXFER1\n"
//        8    12  the account paid from, the one paid into, the amount
//       20     4  the length L of the journal's two lines
//       24    16  the offset of the record paid from, of the one paid into
//       40     8  where the journal's whole lines ended before the transfer
//       48   256  the record paid from as it was and as it becomes, then the other's
//      304     L  the journal's two lines
//    304+L     8  FNV-1a 64 of the bytes before it
//    312+L     8  "COMMITTD": written and synced once both records were synced
//
// A file of that name that is not a whole intent of that form (a user's notes, an empty
// or cut-short file, a link, a directory, a FIFO) is the user's: never read as an intent,
// never removed, and no job refuses or waits because of it.
#pragma once

#include <string>

#include "account/store_location.h"
#include "account/transfer_intent.h"

// The 1.2.0 intent file's name for the store file `store`.
std::string legacyTransferName(const std::string& store);

// Whether a whole 1.2.0 intent lies beside the store: one lstat, and a read only when a
// regular file of that name is there.
bool legacyTransferLeft(const StoreLocation& where);

// Settles a 1.2.0 intent beside the store open read and write on `storeFd`, locked
// exclusively: undone without its mark, completed with it. TRANSFER_UNMATCHED (left as it
// is) when a whole intent does not match the register; ok when there is none, or the file
// is no whole intent.
StoreStatus settleLegacyTransfer(int storeFd, const StoreLocation& where, TransferRecovery& done);
