// JSON for the reports that scripts read. Names and types are stored bytes, not always
// UTF-8 (another program may have written them, or an older terminal in another
// encoding), but a JSON text must be: so a byte that is not part of a valid UTF-8
// sequence is written as the code point of its own value, 0xE9 alone as U+00E9, and the
// reader gets one character for every such byte and never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Appends `text` to `out` as a JSON string, quotes included. Valid UTF-8 (shortest forms,
// no surrogates, at most U+10FFFF) is copied as it is; every other byte becomes the
// code point of its value, in UTF-8. A quote and a backslash are escaped, and so is
// every control character (0x00-0x1F and 0x7F): \n, \r and \t by their letters, the
// rest as \u00XX.
void appendJsonString(std::string& out, std::string_view text);

// Writes one JSON object into `out`, from its opening brace to the line end after its
// closing one: the members go in the order they are given, each key one of the
// program's own field names.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_.push_back('{'); }

    void text(std::string_view key, std::string_view value);
    void number(std::string_view key, std::int64_t value);
    // null when there is no value.
    void number(std::string_view key, std::optional<std::int64_t> value);
    void boolean(std::string_view key, bool value);
    void null(std::string_view key);

    // Closes the object and ends its line.
    void endLine();

private:
    void startMember(std::string_view key);

    std::string& out_;
    bool first_ = true;
};
