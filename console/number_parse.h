// Pure checks behind the console's number reading, kept apart from the stream handling.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// `text` is an optional sign followed by the digits the reader collected. Returns the
// value when it is a whole number that fits in 32 signed bits.
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

// Whether `value` fits in 32 signed bits: balances are computed in 64 bits first.
bool fitsInt32(std::int64_t value);
