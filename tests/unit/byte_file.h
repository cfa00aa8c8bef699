// A small file of given bytes for the units that read a descriptor: unnamed, in memory,
// gone when the object goes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string_view>

class ByteFile {
public:
    explicit ByteFile(std::string_view bytes) : fd_(::memfd_create("unit-fixture", MFD_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
    }
    ~ByteFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};
