#include "account/record_scan.h"

#include <sys/file.h>

#include "account/store_file.h"
#include "account/store_lock.h"

static_assert(SCAN_BLOCK_SIZE % RECORD_SIZE == 0);

RecordScanner::RecordScanner(int fd, ScanLock lock)
    : fd_(fd), lock_(lock), block_(SCAN_BLOCK_SIZE) {}

void RecordScanner::restart(int fd, off_t from) {
    fd_ = fd;
    begin_ = 0;
    end_ = 0;
    fileOffset_ = from;
    atEnd_ = false;
    status_ = StoreStatus{};
}

bool RecordScanner::refill() {
    if (atEnd_) return false;
    // The piece of a record left over is read again from its start rather than kept: with
    // the lock let go between two reads, another copy may have completed or rewritten
    // the record meanwhile. It is only ever the end of the store.
    fileOffset_ -= static_cast<off_t>(end_ - begin_);
    begin_ = 0;
    end_ = 0;
    if (lock_ == ScanLock::EachRead) {
        status_ = lockStore(fd_, LOCK_SH, SHORT_WAIT);
        if (!status_.ok()) {
            atEnd_ = true;
            return false;
        }
    }
    while (end_ < RECORD_SIZE) {
        const ssize_t n = readAt(fd_, block_.data() + end_, block_.size() - end_, fileOffset_);
        if (n <= 0) {
            // A piece shorter than a record is never a record.
            if (n < 0) status_ = lastError();
            atEnd_ = true;
            break;
        }
        end_ += static_cast<std::size_t>(n);
        fileOffset_ += n;
    }
    if (lock_ == ScanLock::EachRead) unlockStore(fd_);
    return !atEnd_;
}

bool readRecordAt(int fd, off_t offset, RecordBytes& bytes) {
    return readAt(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
}
