// A transfer changes two records, and nothing that stops the program (a kill, a power
// cut, a failed write or sync) may leave one changed without the other, or the journal
// saying otherwise than the records. Its intent travels inside the register file itself,
// as the short piece after the last whole record that no scan ever reads as a record: so
// every name, link and copy of the register carries it, with the register's own owner,
// mode and ACL, and a restored register brings its own. Its layout, little-endian:
//
//   offset  size  content
//        0     4  "TKX2"
//        4     6  the index of the record paid from, then of the one paid into
//       16     8  their account numbers
//       24     8  their balances before the transfer
//       32     4  the amount
//       36     8  where the journal's lines begin, past its whole lines before the transfer
//       44     8  the identity of that journal (its inode, hashed)
//       52     8  FNV-1a 64 of the bytes before it
//
// The transfer appends the piece and syncs it, appends both journal lines in one write
// and syncs them (its commit point: a transfer whose journal cannot take them is refused
// with nothing changed), writes both records in place and syncs them, then cuts the piece
// off and syncs again. Whoever opens the register next settles a piece it finds, under
// the exclusive lock, after checking every field of it against the records and the
// journal: both lines in the journal, or only the first whole one, complete the records
// (and the second line, made from the first and the records); neither means no record was
// touched, so the journal's torn bytes and the piece go. A piece that is anything else is
// foreign: left as it is, with every job refused until a person has looked at it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/journal.h"
#include "account/journal_lines.h"
#include "account/record_format.h"
#include "account/store_file.h"
#include "account/store_location.h"

// The piece's size: fewer bytes than a record, as every trailing piece is.
inline constexpr std::size_t TRANSFER_PIECE_SIZE = 60;
static_assert(TRANSFER_PIECE_SIZE < RECORD_SIZE);

// One side of a transfer: its record where it lies, before and after.
struct TransferSide {
    std::int32_t accountNo = 0;
    off_t offset = 0;
    RecordBytes before{};
    RecordBytes after{};
};

// What one transfer does, as the piece keeps it.
struct TransferIntent {
    TransferSide from;
    TransferSide to;
    std::int32_t amount = 0;
    off_t journalEnd = 0;         // where the transfer's journal lines begin
    std::uint64_t journalId = 0;  // which journal holds them
};

// The piece's bytes.
std::string encodeTransferPiece(const TransferIntent& intent);

// What a trailing piece of the register is.
enum class PieceState {
    None,     // no piece, or the torn tail of a record: nothing to settle
    Torn,     // what a crash while the piece was written leaves: no record was touched
    Whole,    // an intent, its checksum good
    Damaged,  // looks like neither: foreign
};
// `bytes`: everything after the last whole record. The balances and numbers of a Whole
// piece go into `intent` (the records' bytes are the register's, read by the settling).
PieceState decodeTransferPiece(std::string_view bytes, TransferIntent& intent);

// The identity the piece keeps of the journal whose status is `st`.
std::uint64_t journalIdentity(const struct stat& st);

// The transfer's two journal lines after `start` (the time, user and program fields),
// each naming the other account and both with the transfer's memo and date: the transfer
// writes them, and a settling that finds only the first makes the second from its start
// and its memo and date.
void appendTransferLines(std::string& out, std::string_view start, const Account& fromAfter,
                         const Account& toAfter, std::int32_t amount, const ChangeNote& note = {});

// Whether `line` is the first of a transfer's two lines (any start, then what
// appendTransferLines writes for these records, with any memo and date, or the thirteen
// fields of a line of version 1.2.0): then `second` is its second line, in the same form
// and with the same memo and date.
bool isTransfersFirstLine(std::string_view line, const Account& fromAfter, const Account& toAfter,
                          std::int32_t amount, std::string& second);

// How a transfer ended, when it was committed.
struct TransferMade {
    // The records or the piece's removal could not be confirmed on disk: the transfer is
    // made all the same (its lines are in the journal), and the next job to open the
    // register completes what is left.
    StoreStatus recordsLeft;
    // The failure that refused the transfer was the journal's, not the register's.
    bool journalRefused = false;
};

// Makes the transfer `intent` (both sides found, their `after` bytes made) on the store
// open read and write on `storeFd`, locked exclusively, with the two lines in
// `journal.lines()` and the journal prepared. A failure before the commit is returned and
// leaves the register and the journal as they were; success means committed.
StoreStatus commitTransfer(int storeFd, TransferIntent& intent, JournalAppender& journal,
                           TransferMade& made);

// What settling a piece, or a file of version 1.2.0, found and did.
struct TransferRecovery {
    // Removed: a piece cut short while written, gone. Undone: the transfer was never
    // committed; its piece (or file) is gone and no record changed. Unmatched: `known`
    // says whether the fields could be read, whose numbers are then given.
    enum class Outcome { Removed, Undone, Completed, Unmatched } outcome = Outcome::Removed;
    bool known = false;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t amount = 0;
    StoreStatus journal;  // a completed transfer's lines: whether they reached the journal
    std::string path;     // the register, or the 1.2.0 file
    std::string why;      // for Unmatched: what did not match
};

// Whether the store open on `storeFd`, whose status is `st`, ends with a piece to settle:
// one read, and only when its size is no whole number of records.
bool transferPieceLeft(int storeFd, const struct stat& st);

// Settles the piece at the end of the store open read and write on `storeFd`, locked
// exclusively. TRANSFER_UNMATCHED (left as it is) when it is foreign, TRANSFER_OTHER_JOURNAL
// when its lines are in a journal other than this name's; ok when there is none.
StoreStatus settleTransferPiece(int storeFd, const StoreLocation& where, TransferRecovery& done);

// The intents this copy of the program settled, oldest first, for --check to tell.
const std::vector<TransferRecovery>& settledTransfers();
// What the last intent found unmatched held, for --check to tell.
const TransferRecovery& unmatchedTransfer();
// Both keep what a settling found.
void noteSettled(const TransferRecovery& done);
void noteUnmatched(const TransferRecovery& done);
