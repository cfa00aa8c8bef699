#include "console/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

// Past any screen, and small enough that a row's widths added to it cannot overflow.
constexpr std::size_t WIDEST_REPORT = 1000000;

// COLUMNS as a whole number of columns; nullopt when it is unset or holds anything else.
std::optional<std::size_t> columnsVariable() {
    const char* value = std::getenv("COLUMNS");
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::size_t columns = 0;
    for (const char c : std::string_view(value)) {
        if (c < '0' || c > '9') return std::nullopt;
        columns = std::min(columns * 10 + static_cast<std::size_t>(c - '0'), WIDEST_REPORT);
    }
    if (columns == 0) return std::nullopt;
    return columns;
}

}  // namespace

std::optional<std::size_t> terminalWidth(int fd) {
    if (::isatty(fd) == 0) return std::nullopt;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return NARROWEST_TERMINAL;
    return std::max<std::size_t>(size.ws_col, NARROWEST_TERMINAL);
}

std::optional<std::size_t> reportWidth(int fd, std::optional<std::size_t> asked) {
    // A terminal's own size is trusted over COLUMNS, which a shell may have left stale
    // after the window changed.
    std::optional<std::size_t> columns = asked;
    if (!columns) columns = terminalWidth(fd);
    if (!columns) columns = columnsVariable();
    if (!columns) return std::nullopt;
    return std::clamp(*columns, NARROWEST_TERMINAL, WIDEST_REPORT);
}
