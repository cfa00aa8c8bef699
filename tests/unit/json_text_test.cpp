// The JSON strings of stored bytes: valid UTF-8 copied, every other byte as the code
// point of its value, control characters, quotes and backslashes escaped.
#include "console/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// Puts a text in front and takes it off again, so that each case also shows that the output is
// appended and not replaced. The 7 is the length of "before:".
std::string jsonString(std::string_view text) {
    std::string out = "before:";
    appendJsonString(out, text);
    EXPECT_EQ(out.substr(0, 7), "before:") << "it appends after what is there";
    return out.substr(7);
}

TEST(JsonString, CopiesValidUtf8AndWritesEveryOtherByteAsItsCodePoint) {
    struct Case {
        const char* what;
        std::string text;
        std::string json;
    };
    // A stray byte becomes the code point of its value: E9 is U+00E9, written C3 A9. When a
    // sequence is not valid, each of its bytes is treated so by itself: the cut E2 82 gives C3 A2
    // C2 82. The s suffix keeps the control bytes that follow a leading NUL, and the literals
    // before "A" are split because A would be read as one more hex digit.
    const Case cases[] = {
        {"nothing", "", R"("")"},
        {"plain text", "Ann O'Neil", R"("Ann O'Neil")"},
        {"a quote and a backslash", R"(say "a\b")", R"("say \"a\\b\"")"},
        {"line feed, return, tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
        {"other control bytes", "\0\x01\x08\x0c\x1b\x1f"s,
         R"("\u0000\u0001\u0008\u000c\u001b\u001f")"},
        {"delete", "a\x7f", R"("a\u007f")"},
        {"space and tilde", " ~", R"(" ~")"},
        {"a name in Latin-1", "Ren\xE9", "\"Ren\xC3\xA9\""},
        {"the lowest and highest stray bytes", "\x80\xFF", "\"\xC2\x80\xC3\xBF\""},
        {"a lone continuation byte", "\xBF", "\"\xC2\xBF\""},
        {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", "\"\xC2\x80\xDF\xBF\""},
        {"a C1 control in UTF-8", "\xC2\x9B", "\"\xC2\x9B\""},
        {"an overlong NUL", "\xC0\x80", "\"\xC3\x80\xC2\x80\""},
        {"an overlong two-byte form", "\xC1\xBF", "\"\xC3\x81\xC2\xBF\""},
        {"three bytes, lowest", "\xE0\xA0\x80", "\"\xE0\xA0\x80\""},
        {"an overlong three-byte form", "\xE0\x9F\xBF", "\"\xC3\xA0\xC2\x9F\xC2\xBF\""},
        {"a quotation mark", "\xE2\x80\x9C", "\"\xE2\x80\x9C\""},
        {"the last before the surrogates", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
        {"a surrogate", "\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},
        {"the last surrogate", "\xED\xBF\xBF", "\"\xC3\xAD\xC2\xBF\xC2\xBF\""},
        {"three bytes, highest", "\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},
        {"four bytes, lowest", "\xF0\x90\x80\x80", "\"\xF0\x90\x80\x80\""},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", "\"\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF\""},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},
        {"a lead byte no sequence has", "\xF5\x80", "\"\xC3\xB5\xC2\x80\""},
        {"a sequence cut short at the end", "\xE2\x82", "\"\xC3\xA2\xC2\x82\""},
        {"a sequence cut short by ASCII",
         "\xE2\x82"
         "A",
         "\"\xC3\xA2\xC2\x82"
         "A\""},
        {"a sequence cut short by a quote", "\xC3\"", "\"\xC3\x83\\\"\""},
        {"valid text after a stray byte", "\xFF\xC3\xA9!", "\"\xC3\xBF\xC3\xA9!\""},
        {"a stray lead before a valid sequence", "\xC3\xC3\xA9", "\"\xC3\x83\xC3\xA9\""},
    };
    // Lengths are compared along with the bytes, so an embedded NUL does not end the comparison
    // early.
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.what;
}

// Every code point's shortest UTF-8 form, made here apart from the program.
std::string utf8(std::uint32_t cp) {
    std::string s;
    // It does not refuse surrogates or values past U+10FFFF, so callers must keep to code points
    // that have a UTF-8 form.
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte takes the bits above the low six: for U+00E9 these are 3, giving C3, and
        // the low six, 0x29, give A9.
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Four bits, then six and six: U+201C gives E2 80 9C, the quotation mark in the table
        // above.
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Three bits, then three times six: U+10FFFF gives F4 8F BF BF.
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return s;
}

TEST(JsonString, EveryCodePointPastAsciiIsCopiedAsItIs) {
    // Starts past ASCII, where quotes, backslashes and control characters are escaped and so not
    // copied.
    for (std::uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        // Surrogates have no valid UTF-8 form. Their three bytes would come out one by one, as the
        // surrogate cases of the table show.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string text = utf8(cp);
        const std::string json = jsonString(text);
        std::string quoted = "\"";
        quoted += text;
        quoted += '"';
        // Compared by hand so that the loop can stop at the first failure; a broken rule could
        // otherwise report over a million code points.
        if (json != quoted) {
            ADD_FAILURE() << "U+" << std::hex << cp;
            return;
        }
    }
}

TEST(JsonString, EveryByteAloneBecomesTheCodePointOfItsValue) {
    // The counter is an int because an unsigned char could never pass 0xFF, and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        // Appended, not summed from a literal: GCC 12's -Wrestrict misreads that sum in
        // the hardened package build.
        std::string quoted = "\"";
        // No byte from 0x80 up is a whole sequence by itself, so each must come out as two bytes:
        // 80 as C2 80, FF as C3 BF.
        quoted += utf8(static_cast<std::uint32_t>(byte));
        quoted += '"';
        EXPECT_EQ(jsonString(text), quoted) << byte;
    }
}

TEST(JsonObject, WritesItsMembersInOrderOnOneLine) {
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    std::string out = "[";
    // The object writes into out itself, after the "[" already there, so the bracket must still be
    // in front at the end.
    JsonObject object(out);
    object.number("number", lowest);
    object.text("name", "A \"B\"");
    // An optional without a value is written as null, the same as a call of null().
    object.number("amount", std::optional<std::int64_t>{});
    object.number("old_balance", std::optional<std::int64_t>{-5});
    object.boolean("ok", true);
    object.boolean("wrong", false);
    object.null("other");
    // This is -2^32, which a narrowing to 32 bits would turn into 0.
    object.number("total", std::int64_t{-4294967296});
    object.endLine();
    // The line feed is a literal of its own, since a raw string would keep the backslash and the
    // n.
    EXPECT_EQ(out, R"([{"number":-2147483648,"name":"A \"B\"","amount":null,"old_balance":-5,)"
                   R"("ok":true,"wrong":false,"other":null,"total":-4294967296})"
                   "\n");
    std::string empty;
    // With no members the braces must still come out as a pair, with no comma.
    JsonObject(empty).endLine();
    EXPECT_EQ(empty, "{}\n");
}

}  // namespace
