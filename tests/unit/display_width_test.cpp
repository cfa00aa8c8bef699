// The columns a name takes on a terminal, and a name cut to fit a column.
#include <gtest/gtest.h>

#include <string>

#include "console/display_width.h"

namespace {

TEST(DisplayWidth, CountsTheColumnsATerminalGivesEachCharacter) {
    const struct {
        const char* what;
        std::string text;
        bool valid;
        std::size_t columns;
    } cases[] = {
        {"empty", "", true, 0},
        {"ASCII", "Ann Lee", true, 7},
        {"accented, precomposed", "Jos\xC3\xA9 M\xC3\xBCller", true, 11},
        {"a combining acute accent", "Jose\xCC\x81", true, 4},
        {"two combining marks on one letter", "a\xCC\x81\xCC\xA3", true, 1},
        {"CJK ideographs", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", true, 8},
        {"hangul", "\xEA\xB9\x80\xEC\xB2\xA0\xEC\x88\x98", true, 6},
        {"fullwidth Latin", "\xEF\xBC\xA1\xEF\xBC\xA2", true, 4},
        {"halfwidth katakana", "\xEF\xBD\xB1", true, 1},
        {"a wide character past the BMP", "\xF0\xA0\x80\x8B", true, 2},
        {"an emoji", "\xF0\x9F\x98\x80", true, 2},
        {"a zero-width joiner",
         "a\xE2\x80\x8D"
         "b",
         true, 2},
        {"the ellipsis", "\xE2\x80\xA6", true, 1},
        {"Cyrillic", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", true, 4},
        {"Latin-1, one byte a cell", "Caf\xE9 M\xFCller", false, 11},
        {"a stray continuation byte",
         "a\x80"
         "b",
         false, 3},
        {"an overlong slash", "\xC0\xAF", false, 2},
        {"an overlong three-byte form", "\xE0\x80\xAF", false, 3},
        {"a surrogate", "\xED\xA0\x80", false, 3},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 4},
        {"a character cut short", "ab\xE5\xB1", false, 4},
        {"a wide character among invalid bytes, by bytes", "\xE5\xB1\xB1\xFF", false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
        EXPECT_EQ(displayWidth(c.text), c.columns);
    }
}

TEST(DisplayWidth, ANameTooWideIsCutAtACharacterWithAnEllipsis) {
    const std::string cjk = "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E";  // 8 columns
    const struct {
        const char* what;
        std::string text;
        std::size_t columns;
        std::string fitted;
    } cases[] = {
        {"fits exactly", "Ann Lee", 7, "Ann Lee"},
        {"fits with room", "Ann", 10, "Ann"},
        {"ASCII cut", "Annabelle Lee", 8, "Annabel\xE2\x80\xA6"},
        {"wide characters fit exactly", cjk, 8, cjk},
        // One column is left over: half a wide character cannot be shown.
        {"a wide character is not split", cjk, 6, "\xE5\xB1\xB1\xE7\x94\xB0\xE2\x80\xA6"},
        {"a wide character that would pass the ellipsis", cjk, 7,
         "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE2\x80\xA6"},
        {"a combining mark stays with its letter", "Jose\xCC\x81 Garcia", 5,
         "Jose\xCC\x81\xE2\x80\xA6"},
        {"a combining mark in the width", "Jose\xCC\x81", 4, "Jose\xCC\x81"},
        {"Latin-1 cut by bytes", "Caf\xE9 M\xFCller Schmidt", 10, "Caf\xE9 M\xFC..."},
        {"Latin-1 that fits", "Caf\xE9", 4, "Caf\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fitted = fitToColumns(c.text, c.columns);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_LE(displayWidth(fitted), c.columns);
    }
}

}  // namespace
