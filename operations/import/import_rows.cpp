#include "operations/import/import_rows.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/csv_text.h"
#include "console/control_characters.h"
#include "console/number_parse.h"
#include "operations/account_fields.h"

namespace {

constexpr const char* COLUMNS[] = {"number", "name", "type", "balance"};
constexpr std::size_t COLUMN_COUNT = std::size(COLUMNS);
constexpr std::size_t NUMBER = 0;
constexpr std::size_t NAME = 1;
constexpr std::size_t TYPE = 2;

// The byte-order mark a spreadsheet may write before the first line of UTF-8 text.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// How much of a refused text a message shows: enough to recognise it, and a first line
// of some other kind of file does not fill the screen.
constexpr std::size_t SHOWN_BYTES = 40;
constexpr const char* CUT_MARK = "...";

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` as a message shows it: each control character as '?', as names are shown, and
// cut to SHOWN_BYTES, followed by "..." when it is cut here or was cut already (`cut`).
std::string shownText(std::string_view text, bool cut) {
    std::string shown(text.size(), '\0');
    shown.resize(static_cast<std::size_t>(copyShowable(shown.data(), text) - shown.data()));
    if (shown.size() > SHOWN_BYTES) {
        // Not inside a UTF-8 character, which a terminal would show as a stray mark.
        std::size_t end = SHOWN_BYTES;
        while (end > SHOWN_BYTES - 3 && isUtf8Continuation(shown[end])) --end;
        shown.resize(end);
        cut = true;
    }
    if (cut) shown.append(CUT_MARK);
    return shown;
}

// The header's names are taken in any ASCII case, as a spreadsheet may capitalise them.
bool sameIgnoringAsciiCase(std::string_view text, std::string_view name) {
    return std::ranges::equal(text, name, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// The first line as its fields give it back, joined by commas; a field that holds a
// comma, a double quote or a line break is quoted again, as it must have been.
std::string firstLineText(const CsvRecord& record, bool& cut) {
    std::string line;
    cut = record.fault == CsvFault::TooManyFields;
    const std::size_t kept = std::min(record.fieldCount, CSV_FIELDS_KEPT);
    for (std::size_t i = 0; i < kept; ++i) {
        const CsvField& field = record.fields[i];
        std::string_view text = field.text;
        if (i == 0 && text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
        if (i > 0) line.push_back(',');
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            line.append(text);
        } else {
            line.push_back('"');
            for (const char c : text) {
                if (c == '"') line.push_back('"');
                line.push_back(c);
            }
            line.push_back('"');
        }
        if (field.size > field.text.size()) cut = true;
    }
    return line;
}

bool endsTheReading(CsvFault fault) {
    return fault == CsvFault::FieldTooLong || fault == CsvFault::TooManyFields;
}

const char* describeFault(CsvFault fault) {
    switch (fault) {
    case CsvFault::StrayQuote:
        return "a double quote inside a field that does not start with one";
    case CsvFault::TextAfterQuote:
        return "text after the closing double quote";
    case CsvFault::UnclosedQuote:
        return "a double quote that is never closed";
    case CsvFault::FieldTooLong:
        return "longer than any valid field (over 50 bytes); the rest of the file is not read";
    case CsvFault::TooManyFields:
        return "more than 8 fields; the rest of the file is not read";
    case CsvFault::None:
        break;
    }
    return "";
}

// A field's number by the menu's rules (parseSignedInt32); a field the reader kept only
// the start of is never one.
std::optional<std::int32_t> parseUncutFieldInt32(const CsvField& field) {
    if (field.size != field.text.size()) return std::nullopt;
    return parseSignedInt32(field.text);
}

void checkNumber(const CsvField& field, std::size_t column, std::int32_t& value,
                 std::vector<RowProblem>& problems) {
    const std::optional<std::int32_t> number = parseUncutFieldInt32(field);
    if (!number) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) about "'" + std::string.
        std::string reason(1, '\'');
        reason += shownText(field.text, field.size > field.text.size());
        reason += "' is not a whole number from -2147483648 to 2147483647";
        problems.push_back({COLUMNS[column], std::move(reason)});
        return;
    }
    value = *number;
}

// The apostrophe the export put in front of a text that starts like a formula: it is
// the export's, not the text's.
std::size_t guardLength(const CsvField& field) {
    return field.text.size() - undoFormulaGuard(field.text).size();
}

void checkName(const CsvField& field, Account& ac, std::vector<RowProblem>& problems) {
    const std::size_t guard = guardLength(field);
    const std::size_t size = field.size - guard;
    const std::string_view name = std::string_view(field.text).substr(guard);
    bool ok = true;
    for (std::string why : {nameLengthProblem(size), nameControlProblem(name)}) {
        if (why.empty()) continue;
        problems.push_back({COLUMNS[NAME], std::move(why)});
        ok = false;
    }
    if (!ok) return;
    std::memset(ac.holderName, 0, NAME_FIELD_SIZE);
    std::memcpy(ac.holderName, name.data(), name.size());
}

void checkType(const CsvField& field, Account& ac, std::vector<RowProblem>& problems) {
    const std::size_t guard = guardLength(field);
    const std::size_t size = field.size - guard;
    // The size as the whole field has it: only the first bytes of a long one are kept.
    const std::string_view type = std::string_view(field.text).substr(guard);
    if (std::string why = size == 1 ? typeProblem(type) : typeSizeProblem(size); !why.empty()) {
        problems.push_back({COLUMNS[TYPE], std::move(why)});
        return;
    }
    ac.accountType = static_cast<char>(std::toupper(static_cast<unsigned char>(type.front())));
}

}  // namespace

void checkHeader(const CsvRecord* record, std::vector<RowProblem>& problems) {
    if (record != nullptr && record->loneCarriageReturn) {
        problems.push_back({nullptr, "line ends must be LF or CRLF"});
        return;
    }
    bool matches = record != nullptr && record->fieldCount == COLUMN_COUNT &&
                   record->fault == CsvFault::None;
    for (std::size_t i = 0; matches && i < COLUMN_COUNT; ++i) {
        std::string_view text = record->fields[i].text;
        if (i == 0 && text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
        matches = sameIgnoringAsciiCase(text, COLUMNS[i]);
    }
    if (matches) return;
    const std::string wanted = std::string("first line must be the header ") + CSV_HEADER;
    if (record == nullptr) {
        problems.push_back({"header", "the file is empty; its " + wanted});
        return;
    }
    bool cut = false;
    const std::string line = firstLineText(*record, cut);
    problems.push_back(
        {"header", "the " + wanted +
                       (line.empty() && !cut ? " (it is an empty line)"
                                             : " (it reads: " + shownText(line, cut) + ")")});
}

void readAccountRow(const CsvRecord& row, Account& ac, std::vector<RowProblem>& problems) {
    const bool faulty = row.fault != CsvFault::None;
    // The row was cut short where the reading stopped: its other fields say nothing.
    if (endsTheReading(row.fault)) {
        const bool inColumn = row.fault == CsvFault::FieldTooLong && row.faultField < COLUMN_COUNT;
        problems.push_back({inColumn ? COLUMNS[row.faultField] : "row", describeFault(row.fault)});
        return;
    }
    if (faulty && row.faultField >= COLUMN_COUNT)
        problems.push_back({"row", describeFault(row.fault)});
    if (row.fieldCount != COLUMN_COUNT) {
        if (faulty && row.faultField < COLUMN_COUNT) {
            problems.push_back({COLUMNS[row.faultField], describeFault(row.fault)});
        }
        problems.push_back({"row", std::to_string(row.fieldCount) +
                                       (row.fieldCount == 1 ? " field" : " fields") +
                                       " instead of 4 (" + CSV_HEADER + ")"});
        return;
    }
    ac = Account{};
    // In the columns' order; a field the reader found faulty is not judged further.
    for (std::size_t column = 0; column < COLUMN_COUNT; ++column) {
        const CsvField& field = row.fields[column];
        if (faulty && row.faultField == column) {
            problems.push_back({COLUMNS[column], describeFault(row.fault)});
        } else if (column == NUMBER) {
            checkNumber(field, column, ac.accountNo, problems);
        } else if (column == NAME) {
            checkName(field, ac, problems);
        } else if (column == TYPE) {
            checkType(field, ac, problems);
        } else {
            checkNumber(field, column, ac.balance, problems);
        }
    }
}
