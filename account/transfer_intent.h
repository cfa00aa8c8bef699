// A transfer changes two records, and nothing that stops the program (a kill, a power
// cut, a failed write or sync) may leave one changed without the other. Before either
// record is written, the transfer writes what it is about to do into its intent file
// beside the store's file ("account.transfer" for "account.dat", named as the journal is,
// with ".transfer" for ".log"), and syncs it and the directory. Its layout, little-endian:
//
//   offset  size  content
//        0     8  "TKXFER1\n"
//        8     4  the account paid from, the one paid into, the amount
//       20     4  the length L of the journal's two lines
//       24     8  the offset of the record paid from, of the one paid into
//       40     8  where the journal's whole lines ended before the transfer
//       48   256  the record paid from as it was and as it becomes, then the other's
//      304     L  the journal's two lines
//    304+L     8  FNV-1a 64 of the bytes before it
//    312+L     8  "COMMITTD": written and synced once both records are synced
//
// The transfer is committed once the mark is synced: from then on it is made, whatever
// follows. The next copy to take the store's exclusive lock and find the file settles
// it: without the mark it writes both old records back (undone), with it both new ones
// and the journal's lines that are missing, never twice (completed). A file the crash cut
// short while it was written touched no record and is removed. One whose records hold
// neither the old nor the new bytes, or that the program did not write, is left as it
// is: every job refuses the register until someone looks at it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/record_format.h"
#include "account/store_file.h"
#include "account/store_location.h"

// The intent file's name for the store file `store`: journalName's, with ".transfer".
std::string transferIntentName(const std::string& store);
// The intent file of the store `where` names: beside its file.
std::string transferIntentPath(const StoreLocation& where);

// One side of a transfer: its record where it lies, before and after.
struct TransferSide {
    std::int32_t accountNo = 0;
    off_t offset = 0;
    RecordBytes before{};
    RecordBytes after{};
};

struct TransferIntent {
    TransferSide from;
    TransferSide to;
    std::int32_t amount = 0;
    off_t journalEnd = 0;  // where the journal's whole lines ended before the transfer
    std::string lines;     // its two lines, CRLF after each
};

// The intent file's bytes, without the mark.
std::string encodeTransferIntent(const TransferIntent& intent);

// What an intent file's bytes are.
enum class IntentState {
    Torn,       // cut short while written (a prefix of an intent, or nothing): no record
                // was touched yet
    Written,    // whole, not committed
    Committed,  // whole, with the mark
    Foreign,    // not what the program writes
};
IntentState decodeTransferIntent(std::string_view bytes, TransferIntent& intent);

// Where the journal open on `fd` ends its last whole line: just after its last CRLF, 0
// when it has none.
StoreStatus journalLinesEnd(int fd, off_t& end);

// The intent of one transfer, from before it is written to its removal. Everything it
// needs after the commit it holds from prepare() on.
class TransferIntentFile {
public:
    // Under the store's exclusive lock: the intent's bytes made, its directory opened.
    StoreStatus prepare(const StoreLocation& where, const TransferIntent& intent);
    // Writes and syncs the intent and the directory, writes both records and syncs the
    // store, then writes and syncs the mark: the commit. When a step fails, both old
    // records go back, synced, and the intent goes; when even that fails, the intent stays
    // for the next copy to settle (`intentLeft`).
    StoreStatus commit(int storeFd, bool& intentLeft);
    // After the journal's lines: removes the intent and syncs the directory. Its result is
    // no failure of the transfer, which a later copy's recovery would only confirm.
    StoreStatus finish() noexcept;
    const std::string& path() const { return path_; }

private:
    StoreStatus undo(int storeFd, bool markWritten) noexcept;

    TransferIntent intent_;
    std::string bytes_;
    std::string path_;
    StoreFile directory_;
    StoreFile file_;
};

// What settling an intent found and did.
struct TransferRecovery {
    // Removed: cut short while written. Unmatched: `known` says whether it is an intent
    // the program wrote, whose numbers are then given.
    enum class Outcome { Removed, Undone, Completed, Unmatched } outcome = Outcome::Removed;
    bool known = false;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t amount = 0;
    StoreStatus journal;  // a completed transfer's lines: whether they reached the journal
    std::string path;     // the intent file
};

// Whether the store `where` names has an intent file beside it: one stat.
bool transferPending(const StoreLocation& where);

// Settles the intent beside the store open read and write on `storeFd`, locked
// exclusively. TRANSFER_UNMATCHED (the file left as it is) when it cannot be matched to the
// register; ok when there is none.
StoreStatus recoverTransfer(int storeFd, const StoreLocation& where, TransferRecovery& done);

// The intents this copy of the program settled, oldest first, for --check to tell.
const std::vector<TransferRecovery>& settledTransfers();
// What the last intent found unmatched held, for --check to tell.
const TransferRecovery& unmatchedTransfer();
