#include "account/csv_text.h"

#include <algorithm>

#include "account/decimal_text.h"

namespace {

// A spreadsheet may run a field that starts with one of OWASP's formula characters.
// Apostrophes before it count as part of the start, so that a guarded field and a name
// that really starts with an apostrophe stay apart.
bool startsLikeFormula(std::string_view text) {
    const std::size_t first = text.find_first_not_of('\'');
    if (first == std::string_view::npos) return false;
    const char c = text[first];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Reads the quoted field that starts at `at`, its doubled quotes made single, and leaves
// `at` after it. False when it is not closed or is followed by anything but a comma.
bool readQuotedField(std::string_view body, std::size_t& at, std::string& field) {
    for (++at;; ++at) {
        if (at >= body.size()) return false;
        if (body[at] != '"') {
            field.push_back(body[at]);
        } else if (at + 1 < body.size() && body[at + 1] == '"') {
            field.push_back('"');
            ++at;
        } else {
            ++at;
            return at == body.size() || body[at] == ',';
        }
    }
}

// Reads the unquoted field that starts at `at`, up to its comma or the end.
bool readPlainField(std::string_view body, std::size_t& at, std::string& field) {
    const std::size_t end = std::min(body.find(',', at), body.size());
    const std::string_view text = body.substr(at, end - at);
    if (text.find_first_of("\"\r\n") != std::string_view::npos) return false;
    field.assign(text);
    at = end;
    return true;
}

}  // namespace

void appendTextField(std::string& out, std::string_view text) {
    // Straight into `out`, with no field of its own: an import journals a line a record.
    const bool guarded = startsLikeFormula(text);
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (guarded) out.push_back('\'');
        out.append(text);
        return;
    }
    out.push_back('"');
    if (guarded) out.push_back('\'');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string_view undoFormulaGuard(std::string_view field) {
    return field.starts_with('\'') && startsLikeFormula(field) ? field.substr(1) : field;
}

void appendNumberField(std::string& out, std::int32_t value) {
    char digits[DECIMAL_ROOM];
    out.append(digits, static_cast<std::size_t>(writeDecimal(digits, value) - digits));
}

void appendTypeField(std::string& out, char type) {
    if (type != '\0') appendTextField(out, std::string_view(&type, 1));
}

void appendAccountFields(std::string& out, const Account& ac) {
    appendNumberField(out, ac.accountNo);
    out.push_back(',');
    appendTextField(out, std::string_view(ac.holderName, ac.holderNameLength()));
    out.push_back(',');
    appendTypeField(out, ac.accountType);
    out.push_back(',');
    appendNumberField(out, ac.balance);
}

std::size_t csvRecordEnd(std::string_view text, std::size_t from) {
    bool quoted = false;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            quoted = !quoted;  // a doubled quote flips twice
        } else if (c == '\n' && !quoted) {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

bool splitCsvRecord(std::string_view record, std::vector<std::string>& fields,
                    std::vector<bool>* quoted) {
    fields.clear();
    if (quoted != nullptr) quoted->clear();
    if (!record.ends_with("\r\n")) return false;
    const std::string_view body = record.substr(0, record.size() - 2);
    std::size_t at = 0;
    for (;;) {
        std::string& field = fields.emplace_back();
        const bool inQuotes = at < body.size() && body[at] == '"';
        if (quoted != nullptr) quoted->push_back(inQuotes);
        const bool read = inQuotes ? readQuotedField(body, at, field)
                                   : readPlainField(body, at, field);
        if (!read) return false;
        if (at == body.size()) return true;
        ++at;  // past the comma
    }
}
