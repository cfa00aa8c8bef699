// Writing a new file in blocks, for the files that are built whole before they take the
// store's name: a close's scratch file and a store made with many records at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "account/store_status.h"

// Gathers what is written into blocks of BLOCK_SIZE and writes each at the end of what
// is already in the file, from offset 0 on. Meant for use while the signals that end
// the program are held back (see DeferredSignals): before each block it looks whether
// one came, and then fails with EINTR, so an operator who asked the program to end does
// not wait for the rest.
class BlockWriter {
public:
    BlockWriter() = default;

    // Starts writing to `fd`, at its start.
    void attach(int fd);
    StoreStatus write(const unsigned char* data, std::size_t size);
    // Writes out what is gathered; the file then holds everything written so far.
    StoreStatus flush();

private:
    int fd_ = -1;
    std::vector<unsigned char> buffer_;
    off_t written_ = 0;  // bytes already in the file
};
