/*
 * Turns typed text into a 32-bit number by building the magnitude in 64 bits and checking the
 * range at the end.
 */
#include "console/number_parse.h"

#include <limits>

std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign with nothing after it is refused here too.
    if (text.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Past this the value can no longer fit; stop before 64 bits overflow.
        if (magnitude > std::int64_t{1} << 32) return std::nullopt;
    }
    // The sign goes on before the range check, so "-2147483648" is accepted and "2147483648" is
    // refused.
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (!fitsInt32(value)) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}
