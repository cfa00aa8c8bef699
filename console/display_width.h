// How many columns a terminal gives a text, for reports that line up columns of names.
// A name is bytes: UTF-8 for most, but a register may hold Latin-1 or any other bytes,
// and a terminal shows those one cell a byte. The measure does not consult the locale:
// a report lines up the same under every one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether `text` is well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The columns `text` takes: for valid UTF-8, two for each wide East Asian character, none
// for a combining mark or another zero-width character, one for each other character;
// otherwise one for each byte. `text` holds no control character (see copyShowable).
std::size_t displayWidth(std::string_view text);

// `text` as it fits `columns` columns: itself when it fits, else cut at a character and
// ended by an ellipsis ("…" for valid UTF-8, "..." otherwise) within the columns. Never
// wider than `columns`, which is at least 3.
std::string fitToColumns(std::string_view text, std::size_t columns);
