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

// The length of the valid UTF-8 character at the start of `text` that is no control
// character, or 0 when the first byte does not start one.
std::size_t plainCharacterLength(std::string_view text) {
    if (controlLength(text) > 0) return 0;
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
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
