#include "console/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

std::optional<std::size_t> terminalWidth(int fd) {
    if (::isatty(fd) == 0) return std::nullopt;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return NARROWEST_TERMINAL;
    return std::max<std::size_t>(size.ws_col, NARROWEST_TERMINAL);
}
