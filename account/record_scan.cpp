#include "account/record_scan.h"

#include <cstring>

#include "account/store_file.h"

static_assert(BLOCK_SIZE % RECORD_SIZE == 0);

RecordScanner::RecordScanner(int fd) : fd_(fd), block_(BLOCK_SIZE) {}

bool RecordScanner::refill() {
    if (atEnd_) return false;
    // Keep the unread piece of a record at the front and read behind it.
    const std::size_t kept = end_ - begin_;
    std::memmove(block_.data(), block_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    while (end_ < RECORD_SIZE) {
        const ssize_t n = readAt(fd_, block_.data() + end_, block_.size() - end_, fileOffset_);
        if (n < 0) {
            status_ = lastError();
            atEnd_ = true;
            return false;
        }
        if (n == 0) {
            atEnd_ = true;  // a piece shorter than a record is never a record
            return false;
        }
        end_ += static_cast<std::size_t>(n);
        fileOffset_ += n;
    }
    return true;
}
