// Account numbers and balances written by hand, for the outputs that may hold millions
// of rows (the list and the CSV export).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

// Enough for any 32-bit number with its sign.
inline constexpr std::size_t DECIMAL_ROOM = 11;

// Writes `value` in decimal at `out`, which has DECIMAL_ROOM bytes, and returns its end.
inline char* writeDecimal(char* out, std::int32_t value) {
    return std::to_chars(out, out + DECIMAL_ROOM, value).ptr;
}
