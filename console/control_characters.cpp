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

}  // namespace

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
