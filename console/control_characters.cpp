#include "console/control_characters.h"

namespace {

constexpr unsigned char C1_LEAD = 0xC2;

bool isC1Trail(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// The length of the control character at the start of `text`, or 0 when there is none.
std::size_t controlLength(std::string_view text) {
    const auto first = static_cast<unsigned char>(text.front());
    if (isControlByte(first)) return 1;
    if (first == C1_LEAD && text.size() > 1 && isC1Trail(static_cast<unsigned char>(text[1]))) {
        return 2;
    }
    return 0;
}

// What a UTF-8 lead byte starts: the character's length (0 for no lead byte) and the
// range its second byte must fall in, which rules out overlong forms and surrogates.
struct Utf8Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Utf8Lead leadOf(unsigned char first) {
    if (first >= 0xC2 && first <= 0xDF) return {2};
    if (first == 0xE0) return {3, 0xA0};
    if (first == 0xED) return {3, 0x80, 0x9F};
    if (first >= 0xE1 && first <= 0xEF) return {3};
    if (first == 0xF0) return {4, 0x90};
    if (first == 0xF4) return {4, 0x80, 0x8F};
    if (first >= 0xF1 && first <= 0xF3) return {4};
    return {};
}

// The length of the valid UTF-8 character at the start of `text` that is no control
// character, or 0 when the first byte does not start one.
std::size_t plainCharacterLength(std::string_view text) {
    if (controlLength(text) > 0) return 0;
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return 1;
    const Utf8Lead lead = leadOf(first);
    if (lead.length == 0 || text.size() < lead.length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < lead.low || second > lead.high) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 || c > 0xBF) return 0;
    }
    return lead.length;
}

// `byte` as the shell writes it inside $'...'.
std::string escapedByte(unsigned char byte) {
    switch (byte) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    std::string text = "\\";
    text += static_cast<char>('0' + (byte >> 6));
    text += static_cast<char>('0' + ((byte >> 3) & 7));
    text += static_cast<char>('0' + (byte & 7));
    return text;
}

}  // namespace

std::string quotedName(std::string_view name) {
    bool plain = true;
    for (std::string_view rest = name; !rest.empty() && plain;) {
        const std::size_t length = plainCharacterLength(rest);
        plain = length > 0;
        rest.remove_prefix(plain ? length : 0);
    }
    if (plain) return std::string(name);
    std::string quoted = "'";
    bool escaping = false;  // inside a $'...' part
    while (!name.empty()) {
        std::size_t length = plainCharacterLength(name);
        if (length == 0) {
            quoted += escaping ? "" : "'$'";
            escaping = true;
            quoted += escapedByte(static_cast<unsigned char>(name.front()));
            length = 1;
        } else {
            quoted += escaping ? "''" : "";
            escaping = false;
            if (name.front() == '\'') {
                quoted += "'\\''";
            } else {
                quoted.append(name.substr(0, length));
            }
        }
        name.remove_prefix(length);
    }
    quoted += "'";
    return quoted;
}

bool holdsControlCharacter(std::string_view text) {
    for (; !text.empty(); text.remove_prefix(1)) {
        if (controlLength(text) > 0) return true;
    }
    return false;
}

char* copyShowable(char* out, std::string_view text) {
    while (!text.empty()) {
        // For example, the bytes 41 C2 9B 42 come out as "A?B": the two-byte control is taken off
        // whole and leaves one mark.
        const std::size_t control = controlLength(text);
        if (control > 0) {
            *out++ = '?';
            text.remove_prefix(control);
        } else {
            *out++ = text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

std::optional<unsigned char> firstControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isControlByte(byte)) return byte;
    }
    return std::nullopt;
}

std::string hexByte(unsigned char byte) {
    const char* const hex = "0123456789ABCDEF";
    std::string text = "0x";
    text += hex[byte >> 4];
    text += hex[byte & 0xF];
    return text;
}
