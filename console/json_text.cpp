/*
 * Builds JSON by appending to a string the caller owns. appendJsonString walks the bytes once, at
 * each stop choosing between an escape, a copied UTF-8 sequence and a re-encoded stray byte.
 * JsonObject keeps a reference to that string, which must outlive it, and a flag that places the
 * commas. Each value is preceded by startMember, and the object stays open until endLine is
 * called.
 */
#include "console/json_text.h"

#include <charconv>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when its first
// byte does not start one. The second byte's range rules out overlong forms, the
// surrogates (ED A0 to ED BF) and code points past U+10FFFF.
std::size_t validSequenceLength(std::string_view text) {
    // Plain char may be signed, and a negative value would fail the comparisons with 0xC2 and
    // above.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text is refused before
    // byte(1) is read. E0 80 80 fails here, since 80 is below the A0 that E0 demands.
    if (text.size() < length || byte(1) < secondLow || byte(1) > secondHigh) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) return 0;
    }
    return length;
}

void appendEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out.append("\\\"");
        return;
    case '\\':
        out.append("\\\\");
        return;
    case '\n':
        out.append("\\n");
        return;
    case '\r':
        out.append("\\r");
        return;
    case '\t':
        out.append("\\t");
        return;
    default:
        break;
    }
    const char* const hex = "0123456789abcdef";
    out.append("\\u00");
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; }

// A byte outside valid UTF-8, as the code point of its value: U+0080 to U+00FF.
void appendByteAsCodePoint(std::string& out, unsigned char c) {
    // The top two bits go in the lead byte and the low six in the trail: 0xE9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    while (!text.empty()) {
        // Plain text goes across in runs: a list of a million names is mostly that.
        std::size_t plain = 0;
        while (plain < text.size()) {
            const auto c = static_cast<unsigned char>(text[plain]);
            if (c >= 0x80 || needsEscape(c)) break;
            ++plain;
        }
        out.append(text.substr(0, plain));
        text.remove_prefix(plain);
        if (text.empty()) break;
        const auto c = static_cast<unsigned char>(text.front());
        if (c < 0x80) {
            appendEscape(out, c);
            text.remove_prefix(1);
        } else if (const std::size_t length = validSequenceLength(text); length > 0) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        } else {
            appendByteAsCodePoint(out, c);
            // Dropping one byte, not the whole broken sequence, lets the next be judged afresh: E2
            // 82 41 gives U+00E2, U+0082 and a plain A.
            text.remove_prefix(1);
        }
    }
    out.push_back('"');
}

void JsonObject::startMember(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    // The key is not escaped, so it must hold nothing that needs it.
    out_.append(key);
    out_.append("\":");
}

void JsonObject::text(std::string_view key, std::string_view value) {
    startMember(key);
    appendJsonString(out_, value);
}

void JsonObject::number(std::string_view key, std::int64_t value) {
    startMember(key);
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void JsonObject::number(std::string_view key, std::optional<std::int64_t> value) {
    if (value) {
        // Dereferencing selects the plain integer overload, so this does not call itself.
        number(key, *value);
    } else {
        null(key);
    }
}

void JsonObject::boolean(std::string_view key, bool value) {
    startMember(key);
    out_.append(value ? "true" : "false");
}

void JsonObject::null(std::string_view key) {
    startMember(key);
    out_.append("null");
}

// Call it once, after the last member: anything added later would land behind the brace.
void JsonObject::endLine() { out_.append("}\n"); }
