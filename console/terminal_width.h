// The width of the terminal a report is shown on, so that its rows need not wrap.
#pragma once

#include <cstddef>
#include <optional>

// A report is laid out for no fewer columns than this: a narrower terminal wraps its rows.
inline constexpr std::size_t NARROWEST_TERMINAL = 80;

// The columns of the terminal on `fd`, at least NARROWEST_TERMINAL (which is also taken
// when the terminal does not tell its size, or tells 0); nullopt when `fd` is no terminal.
std::optional<std::size_t> terminalWidth(int fd);

// The columns a report on `fd` is laid out for: `asked` when the command line gives a
// width; else the terminal's; else, for a pipe or a file, COLUMNS when it holds a whole
// number above 0. Never fewer than NARROWEST_TERMINAL; nullopt when none of them says.
std::optional<std::size_t> reportWidth(int fd, std::optional<std::size_t> asked);
