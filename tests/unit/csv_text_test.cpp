// The CSV dialect the export and the journal write and the journal's reader splits:
// quoting, the formula guard, numbers, the type field and whole records.
#include "account/csv_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/unit/accounts.h"

namespace {

using namespace std::string_literals;

// Each writer appends: what `out` held before stays in front.
constexpr const char* BEFORE = "x,";

// Puts BEFORE in the string, lets the writer append and cuts those two bytes off again. A writer
// that assigned instead would lose its own first two bytes here: "Ann" would come back as "n".
std::string textField(std::string_view text) {
    std::string out = BEFORE;
    appendTextField(out, text);
    return out.substr(std::strlen(BEFORE));
}

// The result is a view and owns no bytes, so the field passed in has to live until the comparison
// is done.
std::string_view unguarded(std::string_view field) { return undoFormulaGuard(field); }

// Numbers do not get the formula guard: -1 is expected as -1, while the text "-5" becomes '-5.
std::string numberField(std::int32_t value) {
    std::string out = BEFORE;
    appendNumberField(out, value);
    return out.substr(std::strlen(BEFORE));
}

// Goes through the same prefix as the text fields, and the rows below expect the same guard and
// quotes for a single byte.
std::string typeField(char type) {
    std::string out = BEFORE;
    appendTypeField(out, type);
    return out.substr(std::strlen(BEFORE));
}

// The prefix ends in a comma, so the first field must not write a separator of its own.
std::string accountFields(const Account& ac) {
    std::string out = BEFORE;
    appendAccountFields(out, ac);
    return out.substr(std::strlen(BEFORE));
}

// The order shows where both steps apply: =a,b first becomes '=a,b and is then quoted for its
// comma, which puts the apostrophe inside the quotes. A leading tab is guarded but needs no
// quotes; a leading CR needs both.
TEST(CsvText, TextFieldsAreGuardedThenQuoted) {
    struct Case {
        std::string text;
        std::string field;
    };
    const Case cases[] = {
        {"", ""},
        {"Ann", "Ann"},
        {"Bo Li ", "Bo Li "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        // A field that starts like a formula gets an apostrophe in front.
        {"=1+1", "'=1+1"},
        {"+44 20", "'+44 20"},
        {"-5", "'-5"},
        {"-", "'-"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=a,b", "\"'=a,b\""},
        {"=\"x\"", "\"'=\"\"x\"\"\""},
        // Apostrophes before a formula character count as part of its start.
        {"'=x", "''=x"},
        {"''-", "'''-"},
        // Not a formula: nothing is added.
        {"'x", "'x"},
        {"'", "'"},
        {"'''", "'''"},
        {"a=b", "a=b"},
        {" =x", " =x"},
        {"x-", "x-"},
        {"nul\0here"s, "nul\0here"s},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textField(c.text), c.field) << testing::PrintToString(c.text);
    }
}

// One apostrophe is taken off, and only where a run of them is followed by a formula character:
// ''=x gives '=x, but 'x stays. This is why the guard also adds one to '=1; written unchanged, it
// would be read back as =1.
TEST(CsvText, UndoingTheGuardGivesTheTextBack) {
    struct Case {
        std::string field;
        std::string text;
    };
    const Case cases[] = {
        {"'=x", "=x"}, {"''=x", "'=x"}, {"'''-1", "''-1"}, {"'-5", "-5"},    {"'\t", "\t"},
        {"'\r", "\r"}, {"=x", "=x"},    {"-5", "-5"},      {"'x", "'x"},     {"'", "'"},
        {"''", "''"},  {"", ""},        {"x'=", "x'="},    {"' =x", "' =x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unguarded(c.field), c.text) << testing::PrintToString(c.field);
    }
    // Every text that needs no quotes comes back from its field.
    for (const std::string text : {"=1", "'=1", "''+x", "'", "'x", "-", "@", "plain"}) {
        // undoFormulaGuard does not remove quotes, so the texts here hold no comma, quote or line
        // break. The temporary field lives until the whole comparison has ended, which keeps the
        // view valid.
        EXPECT_EQ(unguarded(textField(text)), text) << text;
    }
}

TEST(CsvText, NumbersInDecimalWithoutPlusOrLeadingZeros) {
    struct Case {
        std::int32_t value;
        std::string field;
    };
    // The smallest value is the edge case: its magnitude, 2147483648, does not fit in 32 signed
    // bits, so it cannot be written by negating it first.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {1000000, "1000000"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberField(c.value), c.field) << c.value;
}

// A zero byte gives an empty field, unlike a zero byte inside a text, which is kept. A lone
// apostrophe has no formula character after it and stays as it is.
TEST(CsvText, TypeFieldIsOneTextByteOrNothing) {
    struct Case {
        char type;
        std::string field;
    };
    const Case cases[] = {
        {'S', "S"},       {'c', "c"},    {'\0', ""},        {'=', "'="},
        {'-', "'-"},      {'\'', "'"},   {',', "\",\""},    {'"', "\"\"\"\""},
        {'\n', "\"\n\""}, {'\t', "'\t"}, {'\r', "\"'\r\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typeField(c.type), c.field) << testing::PrintToString(c.type);
    }
}

// Four fields with commas between them and no line end. Only name and type are guarded, so a
// balance of -250 stays a plain number.
TEST(CsvText, AccountFieldsAreNumberNameTypeBalance) {
    struct Case {
        Account ac;
        std::string fields;
    };
    // makeAccount copies just the bytes of the name, so rows with a shorter name rely on the rest
    // of holderName starting as zeros.
    const Case cases[] = {
        {makeAccount(7, "Ann", 'S', 150), "7,Ann,S,150"},
        {makeAccount(0, "", '\0', 0), "0,,,0"},
        {makeAccount(-3, "=SUM(A1)", 'C', -250), "-3,'=SUM(A1),C,-250"},
        {makeAccount(12, "Lee, Ann", '"', 1), "12,\"Lee, Ann\",\"\"\"\",1"},
        // A stored name without its terminator ends with its field.
        {makeAccount(1, std::string(NAME_FIELD_SIZE, 'n'), 'S', 2),
         "1," + std::string(NAME_FIELD_SIZE, 'n') + ",S,2"},
    };
    for (const Case& c : cases) EXPECT_EQ(accountFields(c.ac), c.fields) << c.fields;
}

// The end is the offset just past the line feed, counted from the start of the text and not from
// `from`: in "a,b\r\nc\r\n", starting at 5 gives 8. A doubled quote leaves the quoted state as it
// was, so the line feed after it in "a""\n" is still inside. A lone LF ends a record here,
// although splitCsvRecord refuses one.
TEST(CsvText, RecordEndIsTheLineFeedOutsideQuotes) {
    constexpr std::size_t NONE = std::string_view::npos;
    struct Case {
        std::string text;
        std::size_t from;
        std::size_t end;
    };
    const Case cases[] = {
        {"a,b\r\nc\r\n", 0, 5},  {"a,b\r\nc\r\n", 5, 8},    {"a\nb", 0, 2},       {"\r\n", 0, 2},
        {"\"a\nb\"\r\nx", 0, 7}, {"\"a\"\"\n\"\r\n", 0, 8}, {"\"\"\"\"\n", 0, 5}, {"abc", 0, NONE},
        {"a,b\r\n", 5, NONE},    {"\"open\r\n", 0, NONE},   {"", 0, NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csvRecordEnd(c.text, c.from), c.end)
            << testing::PrintToString(c.text) << " from " << c.from;
    }
}

// Takes exactly one record with its CRLF; a missing line end, a bare LF or a second CRLF is
// refused. The guard is left on, so '=x still has to go through undoFormulaGuard to give the
// stored text.
TEST(CsvText, SplitRecordKeepsToTheDialect) {
    struct Case {
        std::string record;
        bool ok;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"a,b,c\r\n", true, {"a", "b", "c"}},
        {"\r\n", true, {""}},
        {",\r\n", true, {"", ""}},
        {"\"\"\r\n", true, {""}},
        {"\"a\",\r\n", true, {"a", ""}},
        {"\"a,b\",\"c\"\"d\"\r\n", true, {"a,b", "c\"d"}},
        {"\"x\r\ny\",z\r\n", true, {"x\r\ny", "z"}},
        {"'=x,y\r\n", true, {"'=x", "y"}},  // the guard is part of the text as written
        {"nul\0,x\r\n"s, true, {"nul\0"s, "x"}},
        // Not the dialect.
        {"a,b\n", false, {}},
        {"a,b", false, {}},
        {"", false, {}},
        {"a,b\r\n\r\n", false, {}},
        {"a\rb\r\n", false, {}},
        {"a\nb\r\n", false, {}},
        {"a\"b\r\n", false, {}},
        {"\"a\"b\r\n", false, {}},
        {"\"a\" ,b\r\n", false, {}},
        {"\"open\r\n", false, {}},
        {"\"\r\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.record));
        // Starts with an entry so that a split which appended to the vector instead of replacing
        // its contents would fail.
        std::vector<std::string> fields{"left over"};
        const bool ok = splitCsvRecord(c.record, fields);
        EXPECT_EQ(ok, c.ok);
        // After a refusal the contents of fields are not checked, so callers should not read
        // anything into them.
        if (ok) {
            EXPECT_EQ(fields, c.fields);
        }
    }
}

}  // namespace
