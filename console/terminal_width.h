// The width of the terminal a report is shown on, so that its rows need not wrap.
#pragma once

#include <cstddef>
#include <optional>

// A report is laid out for no fewer columns than this: a narrower terminal wraps its rows.
inline constexpr std::size_t NARROWEST_TERMINAL = 80;

// The columns of the terminal on `fd`, at least NARROWEST_TERMINAL (which is also taken
// when the terminal does not tell its size, or tells 0); nullopt when `fd` is no terminal.
std::optional<std::size_t> terminalWidth(int fd);
