// What a terminal is shown of a stored name: each control byte and each UTF-8 encoded C1
// control becomes one '?', everything else is kept byte for byte.
#include "console/control_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// The text as shown, written into a buffer longer than the text whose spare bytes must
// stay as they were.
std::string showable(std::string_view text) {
    constexpr char UNTOUCHED = '#';
    constexpr std::size_t SPARE = 8;
    std::string buffer(text.size() + SPARE, UNTOUCHED);
    const char* const end = copyShowable(buffer.data(), text);
    const auto written = static_cast<std::size_t>(end - buffer.data());
    EXPECT_LE(written, text.size()) << "it writes at most the text's length";
    EXPECT_EQ(buffer.substr(written), std::string(buffer.size() - written, UNTOUCHED))
        << "nothing is written past its end";
    return buffer.substr(0, written);
}

TEST(CopyShowable, ReplacesEachControlCharacterWithOneQuestionMark) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"Ann O'Neil", "Ann O'Neil"},
        {"\x1b[2J", "?[2J"},
        {"a\r\nb", "a??b"},
        {"tab\there", "tab?here"},
        {"nul\0here"s, "nul?here"},
        {"\x01\x1f\x20\x7e\x7f", "?? ~?"},
        // C1 controls, U+0080 to U+009F, are two bytes in UTF-8 and become one mark.
        {"\xC2\x80", "?"},
        {"\xC2\x9B"
         "31m",
         "?31m"},
        {"\xC2\x9F", "?"},
        {"a\xC2\x9B\xC2\x9B"
         "b",
         "a??b"},
        // Other text around and like them is kept.
        {"\xC2\xA0", "\xC2\xA0"},          // NO-BREAK SPACE
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},      // e with diaeresis
        {"\xE2\x80\x9C", "\xE2\x80\x9C"},  // a quotation mark whose bytes hold 80 and 9C
        {"\xC2", "\xC2"},
        {"\xC2\xC2\x9B", "\xC2?"},
        {"\xC2\x7F", "\xC2?"},
        {"\x80\x9B", "\x80\x9B"},
        {"\xFF", "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(showable(c.text), c.shown);
        EXPECT_EQ(holdsControlCharacter(c.text), c.shown != c.text)
            << "it holds one exactly when the shown text differs";
    }
}

TEST(CopyShowable, ControlBytesAreC0AndDelete) {
    struct Case {
        int c;  // as a stream gives it: 0-255, or -1 at the end
        bool control;
    };
    const Case cases[] = {
        {-1, false},   {0x00, true}, {0x0A, true},  {0x1F, true},  {0x20, false},
        {0x7E, false}, {0x7F, true}, {0x80, false}, {0x9B, false}, {0xFF, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isControlByte(c.c), c.control) << c.c;
}

// A file name in a message: as it is unless it holds a control character or a byte
// outside valid UTF-8; then quoted as a shell reads it back.
TEST(QuotedName, ControlBytesAndInvalidUtf8AreQuotedAsTheShellReadsThem) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"account.dat", "account.dat"},
        {"", ""},
        {"it's here/zo\xC3\xAB", "it's here/zo\xC3\xAB"},
        {"a\nb", "'a'$'\\n''b'"},
        {"\nb", "''$'\\n''b'"},
        {"a\r\n", "'a'$'\\r\\n'"},
        {"x\x1b[2J", "'x'$'\\033''[2J'"},
        {"\t\x7F", "''$'\\t\\177'"},
        {"it's\n", "'it'\\''s'$'\\n'"},
        {"\xFF", "''$'\\377'"},
        {"\xC2\x85", "''$'\\302\\205'"},
        {"\xED\xA0\x80", "''$'\\355\\240\\200'"},
        {"\xE2\x82", "''$'\\342\\202'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quotedName(c.name), c.shown) << testing::PrintToString(c.name);
    }
}

}  // namespace
