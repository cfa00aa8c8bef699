/*
 * Turns a change to a record into one CSV line of text, and turns escaped text back into its
 * bytes. appendJournalLine lays the fields out in the header's order, sending names, types and the
 * memo through one text writer that picks the plain or the escaped form. A reader goes the other
 * way: it first asks isEscapedJournalField about a field, then unescapes it. Nothing here touches
 * a file or keeps state between calls.
 */
#include "account/journal_lines.h"

#include <algorithm>

#include "account/csv_text.h"

namespace {

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 names, don't turn negative and
// pass as below 0x20.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

constexpr const char* HEX = "0123456789ABCDEF";

// Takes capitals only, as HEX writes them: "\x2C" reads back, "\x2c" is refused.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out.append("\\\\");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (isControl(byte) || c == ',' || c == '"') {
            // A comma, 0x2C, gives HEX[2] and HEX[12], so "\x2C".
            out.append("\\x");
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

void appendJournalTextField(std::string& out, std::string_view text) {
    // Text without a control byte keeps the plain form, even with a comma or a backslash in it;
    // its backslashes are not doubled.
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
        appendTextField(out, text);
        return;
    }
    std::string escaped;
    appendEscaped(escaped, text);
    // Holding no comma, quote or line break, it comes back unquoted, with the formula
    // guard when it starts like a formula; the quotes are the mark of the escapes.
    out.push_back('"');
    appendTextField(out, escaped);
    out.push_back('"');
}

void appendJournalTypeField(std::string& out, char type) {
    if (type != '\0') appendJournalTextField(out, std::string_view(&type, 1));
}

// `field` comes without its enclosing quotes, which would otherwise be found here and make the
// answer false.
bool isEscapedJournalField(std::string_view field, bool quoted) {
    return quoted && field.find_first_of(",\"\r\n") == std::string_view::npos;
}

std::optional<std::string> unescapeJournalText(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '\\') {
            text.push_back(field[at]);
            continue;
        }
        if (++at == field.size()) return std::nullopt;
        switch (field[at]) {
        case '\\':
            text.push_back('\\');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'x': {
            // `at` is on the x and both digits must follow: "\x2" has size 3 and at + 2 is 3, so
            // it is refused.
            if (at + 2 >= field.size()) return std::nullopt;
            const int high = hexValue(field[at + 1]);
            const int low = hexValue(field[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            text.push_back(static_cast<char>(high * 16 + low));
            // Stops on the second digit; the loop's own step moves past it.
            at += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return text;
}

const char* changeKindName(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Open:
        return "open";
    case ChangeKind::Deposit:
        return "deposit";
    case ChangeKind::Withdraw:
        return "withdraw";
    case ChangeKind::Edit:
        return "edit";
    case ChangeKind::Close:
        return "close";
    case ChangeKind::Import:
        return "import";
    case ChangeKind::TransferOut:
        return "transfer-out";
    case ChangeKind::TransferIn:
        return "transfer-in";
    }
    return "";
}

void appendJournalLine(std::string& out, std::string_view start, const JournalChange& change) {
    out.append(start);
    out.append(changeKindName(change.kind));
    out.push_back(',');
    appendNumberField(out, change.after.accountNo);
    out.push_back(',');
    appendJournalTextField(
        out, std::string_view(change.after.holderName, change.after.holderNameLength()));
    out.push_back(',');
    appendJournalTypeField(out, change.after.accountType);
    out.push_back(',');
    appendNumberField(out, change.after.balance);
    out.push_back(',');
    if (change.amount) appendNumberField(out, *change.amount);
    out.push_back(',');
    // Without an old record the three old fields stay empty but keep their places: a deposit's
    // amount is followed by six commas when it has no memo or date.
    if (change.before != nullptr) {
        const Account& before = *change.before;
        appendJournalTextField(out, std::string_view(before.holderName, before.holderNameLength()));
        out.push_back(',');
        appendJournalTypeField(out, before.accountType);
        out.push_back(',');
        appendNumberField(out, before.balance);
    } else {
        // Two commas separate three empty fields; the commas around them are appended outside the
        // branch.
        out.append(",,");
    }
    out.push_back(',');
    if (change.otherAccount) appendNumberField(out, *change.otherAccount);
    out.push_back(',');
    appendJournalTextField(out, change.memo);
    out.push_back(',');
    // The date goes in unescaped and unquoted, so it must hold no comma, quote or line break.
    out.append(change.date);
    out.append("\r\n");
}
