#include "console/display_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Combining marks and other characters a terminal draws in no cell of their own.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the emoji a terminal draws two cells wide.
constexpr Range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x2E80, 0x303E},   {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
    // The ranges are in order: the one that may hold `c` is the first that ends at or past it.
    const auto* range = std::lower_bound(std::begin(ranges), std::end(ranges), c,
                                         [](const Range& r, char32_t v) { return r.last < v; });
    return range != std::end(ranges) && range->first <= c;
}

std::size_t columnsOf(char32_t c) {
    if (inRanges(ZERO_WIDTH, c)) return 0;
    return inRanges(WIDE, c) ? 2 : 1;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at the start of `text` into `c` and returns its length in
// bytes, or 0 when the bytes there are not well-formed UTF-8.
std::size_t decode(std::string_view text, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 0;
    char32_t least = 0;  // the smallest value of that length: anything less is overlong
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1FU;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0FU;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07U;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte)) return 0;
        c = (c << 6) | (byte & 0x3FU);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

constexpr std::string_view UTF8_ELLIPSIS = "\u2026";
constexpr std::string_view ASCII_ELLIPSIS = "...";

}  // namespace

bool isValidUtf8(std::string_view text) {
    char32_t c = 0;
    while (!text.empty()) {
        const std::size_t length = decode(text, c);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::size_t displayWidth(std::string_view text) {
    if (!isValidUtf8(text)) return text.size();
    std::size_t columns = 0;
    char32_t c = 0;
    for (std::size_t length = 0; !text.empty(); text.remove_prefix(length)) {
        length = decode(text, c);
        columns += columnsOf(c);
    }
    return columns;
}

std::string fitToColumns(std::string_view text, std::size_t columns) {
    if (displayWidth(text) <= columns) return std::string(text);
    if (!isValidUtf8(text)) {
        std::string cut(text.substr(0, columns - ASCII_ELLIPSIS.size()));
        cut.append(ASCII_ELLIPSIS);
        return cut;
    }
    // Whole characters while they fit before the ellipsis's one column; a combining mark
    // stays with the character it marks.
    const std::size_t room = columns - 1;
    std::size_t used = 0;
    std::size_t end = 0;
    char32_t c = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t length = decode(rest, c);
        const std::size_t width = columnsOf(c);
        if (used + width > room) break;
        used += width;
        end += length;
        rest.remove_prefix(length);
    }
    std::string cut(text.substr(0, end));
    cut.append(UTF8_ELLIPSIS);
    return cut;
}
