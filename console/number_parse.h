// Pure checks behind the console's number reading, kept apart from the stream handling.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// Whether `value` fits in 32 signed bits: balances are computed in 64 bits first.
inline bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// `text` is an optional sign followed by decimal digits and nothing else (a typed
// answer, an imported field, a command-line argument). Returns the value when it is a
// whole number that fits in 32 signed bits. Inline, since an import
// asks it twice for each of its rows: a call each cost a tenth of the import's reading.
inline std::optional<std::int32_t> parseSignedInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Past this the value can no longer fit; stop before 64 bits overflow.
        if (magnitude > std::int64_t{1} << 32) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (!fitsInt32(value)) return std::nullopt;
    return static_cast<std::int32_t>(value);
}
