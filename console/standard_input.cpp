#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <streambuf>

#include "console/console.h"

namespace {

// Standard input through read(2). The library's own file buffer throws when a read fails
// (standard input closed, a directory, a terminal gone after a hang-up, or the
// write-only descriptor that nohup leaves), which would end the program in the middle of
// a form. Here a failed read is the end of input, which every caller already handles.
class StandardInputBuffer : public std::streambuf {
protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, block_, sizeof block_);
            if (n > 0) {
                setg(block_, block_, block_ + n);
                return traits_type::to_int_type(*gptr());
            }
            if (n < 0 && errno == EINTR) continue;
            // Non-blocking input (a descriptor shared with another program) has no
            // answer yet: wait for one.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitInput()) continue;
            return traits_type::eof();
        }
    }

private:
    static bool awaitInput() {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        return ::poll(&fd, 1, -1) >= 0 || errno == EINTR;
    }

    char block_[8192] = {};
};

}  // namespace

void attachStandardInput() {
    static StandardInputBuffer buffer;
    std::cin.rdbuf(&buffer);
}
