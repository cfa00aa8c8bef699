#include "account/block_writer.h"

#include <fcntl.h>

#include <cerrno>

#include "account/deferred_signals.h"
#include "account/store_file.h"

namespace {

constexpr off_t EARLY_WRITEBACK_SIZE = off_t{8} * 1024 * 1024;

}  // namespace

void BlockWriter::attach(int fd, Writeback writeback) {
    fd_ = fd;
    writeback_ = writeback;
    written_ = 0;
    writebackStarted_ = 0;
    buffer_.clear();
    buffer_.reserve(BLOCK_SIZE);
}

StoreStatus BlockWriter::write(const unsigned char* data, std::size_t size) {
    if (buffer_.size() + size > BLOCK_SIZE) {
        const StoreStatus status = flush();
        if (!status.ok()) return status;
    }
    if (size >= BLOCK_SIZE) {
        if (DeferredSignals::pending()) return StoreStatus{EINTR};
        const StoreStatus status = writeAllAt(fd_, data, size, written_);
        if (status.ok()) written_ += static_cast<off_t>(size);
        return status;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return {};
}

StoreStatus BlockWriter::flush() {
    // Once a block: an operator who asked the program to end does not wait for the rest.
    if (DeferredSignals::pending()) return StoreStatus{EINTR};
    const StoreStatus status = writeAllAt(fd_, buffer_.data(), buffer_.size(), written_);
    if (status.ok()) written_ += static_cast<off_t>(buffer_.size());
    buffer_.clear();
    if (status.ok() && writeback_ == Writeback::Early &&
        written_ - writebackStarted_ >= EARLY_WRITEBACK_SIZE) {
        // Only a start: the sync at the end still waits for every byte. Failing here
        // costs nothing but the head start.
        (void)::sync_file_range(fd_, writebackStarted_, written_ - writebackStarted_,
                                SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = written_;
    }
    return status;
}
