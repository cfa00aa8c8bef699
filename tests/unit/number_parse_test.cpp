// The whole-number rule every number the program reads keeps: a typed answer, an
// imported field and a command-line argument.
#include "console/number_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

std::optional<std::int32_t> wholeNumber(std::string_view text) { return parseSignedInt32(text); }
bool fits(std::int64_t value) { return fitsInt32(value); }

TEST(WholeNumber, AnOptionalSignAndDigitsThatFitIn32Bits) {
    struct Case {
        // A string with its own length, not a pointer, so that the NUL in "7\0"s reaches the
        // parser as a second character.
        std::string text;
        std::optional<std::int32_t> value;
    };
    // The range is uneven: 2147483648 is one too many with no sign but is MIN with a minus.
    // 4294967297 is 2^32 + 1, which would pass for 1 if the value were cut to 32 bits. Leading
    // zeros do not count towards the size, however many there are.
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"+0", 0},
        {"007", 7},
        {"-000000000000000000000000042", -42},
        {"2147483647", MAX},
        {"-2147483648", MIN},
        {"+2147483647", MAX},
        // Out of range, just past it and far past it (read no further than needed).
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"4294967296", std::nullopt},
        {"4294967297", std::nullopt},
        {"99999999999999999999999999999", std::nullopt},
        // Anything but the sign and the digits.
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"--7", std::nullopt},
        {"+-7", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7\n", std::nullopt},
        {"7\0"s, std::nullopt},
        {"1.5", std::nullopt},
        {"5,000", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"7-", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const Case& c : cases) {
        // Printed as a quoted literal, so that the empty text, a trailing line feed or a NUL can
        // be seen in a failure.
        EXPECT_EQ(wholeNumber(c.text), c.value) << testing::PrintToString(c.text);
    }
}

TEST(WholeNumber, FitsInt32TellsTheBalancesThatStayInRange) {
    struct Case {
        std::int64_t value;
        bool fits;
    };
    // The braces widen the first operand before the sum; MAX + 1 in 32 bits would overflow, which
    // is undefined. MAX + MAX is 4294967294, which would look like -2 if only the low 32 bits were
    // checked.
    const Case cases[] = {
        {0, true},
        {MAX, true},
        {MIN, true},
        {std::int64_t{MAX} + 1, false},
        {std::int64_t{MIN} - 1, false},
        {std::int64_t{MAX} + MAX, false},
        {std::int64_t{MIN} + MIN, false},
        {std::numeric_limits<std::int64_t>::max(), false},
        {std::numeric_limits<std::int64_t>::min(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(fits(c.value), c.fits) << c.value;
}

}  // namespace
