// Walking the store's records.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "account/record_format.h"
#include "account/store_file.h"
#include "account/store_status.h"

// Where the last whole record of a store of `size` bytes ends: a trailing piece shorter
// than a record is what a cut-short write left, and the next change writes over it.
inline off_t wholeRecordsEnd(off_t size) { return size - size % static_cast<off_t>(RECORD_SIZE); }

// Reads the record at `offset` of the store open on `fd` again, as a change does once it
// holds the exclusive lock; false when it is not there whole.
bool readRecordAt(int fd, off_t offset, RecordBytes& bytes);

// A scan reads in blocks of this size: a report takes and lets go of the shared lock
// for each block, and with blocks of BLOCK_SIZE those two calls cost an enquiry about a
// sixth of its time; four times larger, about a fifteenth, while a block still fits the
// processor's cache. Larger blocks would also let the other copies in less often.
inline constexpr std::size_t SCAN_BLOCK_SIZE = 4 * BLOCK_SIZE;

// How a scan keeps the store's lock.
enum class ScanLock {
    Held,      // the caller holds the lock for the whole scan
    EachRead,  // the shared lock is taken for each block read and let go after it, so a
               // report never keeps the other copies out while its reader is slow; the
               // caller opened the store with StoreAccess::Read
};

// Walks the whole records of a store in large block reads. A trailing piece shorter
// than RECORD_SIZE is never returned as a record. The block is allocated once, here: a
// walk needs no memory after that.
class RecordScanner {
public:
    explicit RecordScanner(int fd, ScanLock lock = ScanLock::Held);

    // Starts a new walk over the file open on `fd`, from the record at byte `from`, in
    // the block already allocated.
    void restart(int fd, off_t from);

    // Points `record` at the next whole record, valid until the following call.
    // Returns false at the end of the whole records or when a read failed (see status).
    // Inline, because it runs once per record: a call per record costs as much as the
    // block reads themselves.
    bool next(const unsigned char*& record) {
        if (end_ - begin_ < RECORD_SIZE && !refill()) return false;
        record = block_.data() + begin_;
        begin_ += RECORD_SIZE;
        return true;
    }

    // Points `records` at the `count` whole records after the last one returned that
    // the block holds (at least one), all returned by this call, valid until the next.
    bool nextRecords(const unsigned char*& records, std::size_t& count) {
        if (end_ - begin_ < RECORD_SIZE && !refill()) return false;
        records = block_.data() + begin_;
        count = (end_ - begin_) / RECORD_SIZE;
        begin_ += count * RECORD_SIZE;
        return true;
    }

    // The same for the next record numbered `n`.
    bool nextNumbered(std::int32_t n, const unsigned char*& record) {
        while (next(record)) {
            if (decodeAccountNo(record) == n) return true;
        }
        return false;
    }

    // Byte offset in the file of the record last returned.
    off_t recordOffset() const {
        return fileOffset_ - static_cast<off_t>(end_ - begin_ + RECORD_SIZE);
    }
    StoreStatus status() const { return status_; }
    // Once next() has returned false with a good status: the length of the trailing
    // piece shorter than a record that the scan found and never returned.
    std::size_t tornTailSize() const { return atEnd_ && status_.ok() ? end_ - begin_ : 0; }

private:
    // Moves the unread piece to the front and reads behind it. False at the end.
    bool refill();

    int fd_;
    ScanLock lock_;
    std::vector<unsigned char> block_;
    std::size_t begin_ = 0;  // first unread byte in block_
    std::size_t end_ = 0;    // one past the last valid byte in block_
    off_t fileOffset_ = 0;   // file offset of block_[end_]
    bool atEnd_ = false;
    StoreStatus status_;
};
