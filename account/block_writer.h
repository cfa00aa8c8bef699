// Writing a new file in blocks, for the files that are built whole before they take the
// store's name: a close's scratch file and a store made with many records at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "account/store_status.h"

// When the written blocks go to the disk. AtSync: all at the sync, as the kernel
// pleases before it. Early: every few megabytes the disk is asked to start writing them,
// so that a long job that spends its time working out what to write, as an import
// does, has the disk busy meanwhile and its sync has less left to wait for. (For a copy,
// which only writes, this was slower in a trial.)
enum class Writeback { AtSync, Early };

// Gathers what is written into blocks of BLOCK_SIZE and writes each at the end of what
// is already in the file, from offset 0 on. Meant for use while the signals that end
// the program are held back (see DeferredSignals): before each block it looks whether
// one came, and then fails with EINTR, so an operator who asked the program to end does
// not wait for the rest.
class BlockWriter {
public:
    BlockWriter() = default;

    // Starts writing to `fd`, at its start.
    void attach(int fd, Writeback writeback = Writeback::AtSync);
    StoreStatus write(const unsigned char* data, std::size_t size);
    // Writes out what is gathered; the file then holds everything written so far.
    StoreStatus flush();
    // Where the next byte goes in the file, when nothing is gathered.
    off_t end() const { return written_; }
    bool gathering() const { return !buffer_.empty(); }
    // Says that the file already holds `size` more bytes at end(), put there past this
    // writer (by the kernel's copy of a file's part); the next write goes after them.
    // Only while nothing is gathered.
    void wroteAround(off_t size) { written_ += size; }

private:
    int fd_ = -1;
    std::vector<unsigned char> buffer_;
    Writeback writeback_ = Writeback::AtSync;
    off_t written_ = 0;           // bytes already in the file
    off_t writebackStarted_ = 0;  // bytes whose writeback to the disk has been started
};
