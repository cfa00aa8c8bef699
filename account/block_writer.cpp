#include "account/block_writer.h"

#include <cerrno>

#include "account/deferred_signals.h"
#include "account/store_file.h"

void BlockWriter::attach(int fd) {
    fd_ = fd;
    written_ = 0;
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
    return status;
}
