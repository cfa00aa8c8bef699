// The export's guard against spreadsheet formulas, and its undoing on the way back in.
#pragma once

#include <string_view>

// A spreadsheet may run a field that starts with one of OWASP's formula characters.
// Apostrophes before it count as part of the start, so that a guarded field and a name
// that really starts with an apostrophe stay apart.
inline bool startsLikeFormula(std::string_view text) {
    const std::size_t first = text.find_first_not_of('\'');
    if (first == std::string_view::npos) return false;
    const char c = text[first];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// The text a field of the export stands for: the export puts one apostrophe in front of
// a text that starts like a formula, so one comes off such a field.
inline std::string_view withoutGuard(std::string_view field) {
    if (!field.empty() && field.front() == '\'' && startsLikeFormula(field)) field.remove_prefix(1);
    return field;
}
