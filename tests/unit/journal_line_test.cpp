// The journal's lines: every reason the parser gives for a malformed line, each with a
// line that earns it, and the lines the writer makes read back as they were written.
#include "operations/journal_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/accounts.h"

namespace {

using namespace std::string_literals;

constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

// The time, user and program fields of every line written here.
constexpr const char* START = "2027-01-01T12:00:00Z,ann,tallykeep,";

// The calls on the journal's lines, one place each.
struct Parse {
    bool ok;
    JournalLine line;
    std::string why;
};

Parse parse(std::string_view text) {
    Parse result{};
    result.ok = parseJournalLine(text, result.line, result.why);
    return result;
}

std::string written(ChangeKind kind, const Account& after, std::optional<std::int32_t> amount,
                    const Account* before, std::optional<std::int32_t> other = std::nullopt) {
    std::string out;
    appendJournalLine(out, START, JournalChange{kind, after, amount, before, other});
    return out;
}

std::optional<std::int32_t> quickNumber(std::string_view text) { return quickAccountNumber(text); }

using Fields = std::vector<std::string>;

std::string line(const Fields& fields, const char* end = "\r\n") {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text.push_back(',');
        text += fields[i];
    }
    return text + end;
}

// `fields` with field `index` set to `value`.
Fields with(Fields fields, std::size_t index, std::string value) {
    fields.at(index) = std::move(value);
    return fields;
}

// The fields by their place in a line.
enum Field : std::size_t {
    TimeField,
    UserField,
    OperationField = 3,
    NumberField,
    NameField,
    TypeField,
    BalanceField,
    AmountField,
    OldNameField,
    OldTypeField,
    OldBalanceField,
};

const std::string T = "2027-01-01T12:00:00Z";
const Fields OPEN = {T, "ann", "tallykeep", "open", "7", "Ann", "S", "150", "", "", "", ""};
const Fields DEPOSIT = {T, "ann", "tallykeep", "deposit", "7", "Ann", "S", "200", "50", "", "", ""};
const Fields EDIT = {T, "ann", "tallykeep", "edit", "7", "Bo", "C", "150", "", "Ann", "S", "150"};
// A transfer's line: the twelve fields and the other account.
constexpr std::size_t OTHER_ACCOUNT = OldBalanceField + 1;
const Fields TRANSFER_OUT_LINE = {
    T, "ann", "tallykeep", "transfer-out", "7", "Ann", "S", "100", "50", "", "", "", "9"};
const Fields TRANSFER_IN_LINE = with(with(TRANSFER_OUT_LINE, OperationField, "transfer-in"),
                                     NumberField, "9");

TEST(JournalLineParse, EachReasonWithALineThatGivesIt) {
    const std::string name50(NAME_FIELD_SIZE, 'n');
    const std::string name51(NAME_FIELD_SIZE + 1, 'n');
    struct Case {
        std::string text;
        std::string why;  // empty: the line is well formed
    };
    const Case cases[] = {
        {line(OPEN), ""},
        {line(DEPOSIT), ""},
        {line(EDIT), ""},
        {line(with(OPEN, OperationField, "close")), ""},
        {line(with(OPEN, OperationField, "import")), ""},
        {line(with(DEPOSIT, OperationField, "withdraw")), ""},
        {line(TRANSFER_OUT_LINE), ""},
        {line(TRANSFER_IN_LINE), ""},
        {line(with(TRANSFER_OUT_LINE, OTHER_ACCOUNT, "-2147483648")), ""},

        {line(OPEN, "\n"), "not a CSV line with a CRLF end"},
        {line(OPEN, ""), "not a CSV line with a CRLF end"},
        {line(OPEN, "\r\n\r\n"), "not a CSV line with a CRLF end"},
        {line(with(OPEN, NameField, "An\"n")), "not a CSV line with a CRLF end"},
        {line(with(OPEN, NameField, "\"Ann\"x")), "not a CSV line with a CRLF end"},
        {line(with(OPEN, NameField, "\"Ann")), "not a CSV line with a CRLF end"},

        {line(Fields(OPEN.begin(), OPEN.end() - 1)), "not 12 or 15 fields"},
        {line(with(OPEN, OldBalanceField, ",")), "not 12 or 15 fields"},
        {"\r\n", "not 12 or 15 fields"},
        {line(with(OPEN, OldBalanceField, ",9")), "not 12 or 15 fields"},
        {line(with(DEPOSIT, OldBalanceField, ",9")), "not 12 or 15 fields"},
        {line(Fields(TRANSFER_OUT_LINE.begin(), TRANSFER_OUT_LINE.end() - 1)),
         "not 13 or 15 fields"},
        {line(with(TRANSFER_IN_LINE, OTHER_ACCOUNT, "9,9")), "not 13 or 15 fields"},

        {line(with(TRANSFER_OUT_LINE, OTHER_ACCOUNT, "")),
         "the other account is not a 32-bit whole number"},
        {line(with(TRANSFER_IN_LINE, OTHER_ACCOUNT, "09")),
         "the other account is not a 32-bit whole number"},
        {line(with(TRANSFER_IN_LINE, OTHER_ACCOUNT, "2147483648")),
         "the other account is not a 32-bit whole number"},
        {line(with(TRANSFER_OUT_LINE, AmountField, "")), "the amount is not a 32-bit whole number"},
        {line(with(TRANSFER_OUT_LINE, AmountField, "0")), "a transfer's amount is below 1"},
        {line(with(TRANSFER_IN_LINE, AmountField, "-5")), "a transfer's amount is below 1"},
        {line(with(TRANSFER_IN_LINE, OldNameField, "Ann")), "old values on a line that is no edit"},
        {line(with(TRANSFER_OUT_LINE, OperationField, "transfer")), "not 12 or 15 fields"},

        {line(with(OPEN, TimeField, "9999-12-31T23:59:59Z")), ""},
        {line(with(OPEN, TimeField, "0000-01-01T00:00:00Z")), ""},
        {line(with(OPEN, TimeField, "2027-01-01 12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-01T12:00:00")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-01T12:00:00+00:00")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-1-01T12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-00-01T12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-13-01T12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-00T12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-32T12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-01T24:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-01T23:60:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-01T23:59:60Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "2027-01-01t12:00:00z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "+027-01-01T12:00:00Z")),
         "the time is not YYYY-MM-DDTHH:MM:SSZ"},
        {line(with(OPEN, TimeField, "")), "the time is not YYYY-MM-DDTHH:MM:SSZ"},

        {line(with(OPEN, OperationField, "Open")), "the operation is unknown"},
        {line(with(OPEN, OperationField, "opened")), "the operation is unknown"},
        {line(with(OPEN, OperationField, "")), "the operation is unknown"},

        {line(with(OPEN, NumberField, "0")), ""},
        {line(with(OPEN, NumberField, "-2147483648")), ""},
        {line(with(OPEN, NumberField, "2147483648")),
         "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, "+7")), "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, "07")), "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, "-0")), "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, "-07")), "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, " 7")), "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, "7.0")), "the account number is not a 32-bit whole number"},
        {line(with(OPEN, NumberField, "")), "the account number is not a 32-bit whole number"},

        {line(with(OPEN, BalanceField, "-2147483648")), ""},
        {line(with(OPEN, BalanceField, "")), "the balance is not a 32-bit whole number"},
        {line(with(OPEN, BalanceField, "1e3")), "the balance is not a 32-bit whole number"},
        {line(with(OPEN, BalanceField, "00")), "the balance is not a 32-bit whole number"},

        {line(with(OPEN, NameField, "")), ""},
        {line(with(OPEN, NameField, name50)), ""},
        {line(with(OPEN, NameField, "'=" + std::string(NAME_FIELD_SIZE - 1, 'x'))), ""},
        {line(with(OPEN, NameField, name51)), "the name is longer than a record's"},
        {line(with(OPEN, NameField, "''" + std::string(NAME_FIELD_SIZE - 1, 'x'))),
         "the name is longer than a record's"},
        {line(with(OPEN, NameField, "An\0n"s)), "the name is longer than a record's"},

        {line(with(OPEN, TypeField, "")), ""},
        {line(with(OPEN, TypeField, "'=")), ""},
        {line(with(OPEN, TypeField, "'")), ""},
        {line(with(OPEN, TypeField, "SS")), "the type is more than one byte"},
        {line(with(OPEN, TypeField, "''=")), "the type is more than one byte"},
        {line(with(OPEN, TypeField, "\xC3\xA9")), "the type is more than one byte"},

        {line(with(DEPOSIT, AmountField, "-5")), ""},
        {line(with(DEPOSIT, AmountField, "")), "the amount is not a 32-bit whole number"},
        {line(with(DEPOSIT, AmountField, "05")), "the amount is not a 32-bit whole number"},
        {line(with(with(DEPOSIT, OperationField, "withdraw"), AmountField, "2147483648")),
         "the amount is not a 32-bit whole number"},

        {line(with(OPEN, AmountField, "50")),
         "an amount on a line that is no deposit or withdrawal"},
        {line(with(OPEN, AmountField, "x")),
         "an amount on a line that is no deposit or withdrawal"},
        {line(with(EDIT, AmountField, "0")),
         "an amount on a line that is no deposit or withdrawal"},
        {line(with(with(OPEN, OperationField, "import"), AmountField, "1")),
         "an amount on a line that is no deposit or withdrawal"},

        {line(with(EDIT, OldNameField, "")), ""},
        {line(with(EDIT, OldTypeField, "")), ""},
        {line(with(EDIT, OldBalanceField, "")), "the old balance is not a 32-bit whole number"},
        {line(with(EDIT, OldBalanceField, "+1")), "the old balance is not a 32-bit whole number"},

        {line(with(EDIT, OldNameField, name51)), "the old name is longer than a record's"},
        {line(with(EDIT, OldNameField, "\0"s)), "the old name is longer than a record's"},

        {line(with(EDIT, OldTypeField, "SC")), "the old type is more than one byte"},

        // Escapes, in a quoted field free of commas, quotes and line breaks: only the
        // program's own.
        {line(with(OPEN, NameField, "\"a\\qb\"")),
         "an escape in the name is not one the program writes"},
        {line(with(OPEN, NameField, "\"a\\x4\"")),
         "an escape in the name is not one the program writes"},
        {line(with(OPEN, NameField, "\"a\\x1b\"")),
         "an escape in the name is not one the program writes"},
        {line(with(OPEN, NameField, "\"a\\\"")),
         "an escape in the name is not one the program writes"},
        {line(with(OPEN, NameField, "\"\\x00\"")), "the name is longer than a record's"},
        {line(with(OPEN, TypeField, "\"\\y\"")),
         "an escape in the type is not one the program writes"},
        {line(with(OPEN, TypeField, "\"\\r\\n\"")), "the type is more than one byte"},
        {line(with(EDIT, OldNameField, "\"\\\"")),
         "an escape in the old name is not one the program writes"},
        {line(with(EDIT, OldTypeField, "\"\\z\"")),
         "an escape in the old type is not one the program writes"},

        {line(with(DEPOSIT, OldNameField, "Ann")), "old values on a line that is no edit"},
        {line(with(OPEN, OldTypeField, "S")), "old values on a line that is no edit"},
        {line(with(with(OPEN, OperationField, "close"), OldBalanceField, "0")),
         "old values on a line that is no edit"},
    };
    for (const Case& c : cases) {
        const Parse parsed = parse(c.text);
        EXPECT_EQ(parsed.ok, c.why.empty()) << testing::PrintToString(c.text);
        EXPECT_EQ(parsed.why, c.why) << testing::PrintToString(c.text);
    }
}

TEST(JournalLineParse, WrittenLinesReadBackAsTheyWereWritten) {
    struct Case {
        ChangeKind kind;
        Account after;
        std::optional<std::int32_t> amount;
        std::optional<Account> before;
        std::optional<std::int32_t> other = std::nullopt;
    };
    const Case cases[] = {
        {ChangeKind::Open, makeAccount(7, "Ann", 'S', 150), std::nullopt, std::nullopt},
        {ChangeKind::Deposit, makeAccount(7, "Ann", 'S', 200), 50, std::nullopt},
        {ChangeKind::Withdraw, makeAccount(7, "Ann", 'S', MIN), MAX, std::nullopt},
        {ChangeKind::Withdraw, makeAccount(MAX, "Ann", 'S', -1), 0, std::nullopt},
        {ChangeKind::Edit, makeAccount(MIN, "Bo", 'C', 5), std::nullopt,
         makeAccount(MIN, "Ann", 'S', 5)},
        {ChangeKind::Edit, makeAccount(1, "", '\0', 0), std::nullopt, makeAccount(1, "", '\0', 0)},
        {ChangeKind::Close, makeAccount(9, "Lee, \"Al\"", ',', 0), std::nullopt, std::nullopt},
        {ChangeKind::Import, makeAccount(-4, "=SUM(A1)", '=', 10), std::nullopt, std::nullopt},
        {ChangeKind::Edit, makeAccount(2, "'=x", '\'', 1), std::nullopt,
         makeAccount(2, "'-", '-', 1)},
        {ChangeKind::Close, makeAccount(3, std::string(NAME_FIELD_SIZE, 'n'), 'S', 1), std::nullopt,
         std::nullopt},
        {ChangeKind::Close, makeAccount(3, "=" + std::string(NAME_FIELD_SIZE - 1, 'n'), 'S', 1),
         std::nullopt, std::nullopt},
        {ChangeKind::Deposit, makeAccount(4, "Zo\xC3\xAB \x1b[2J", '\t', 1), 1, std::nullopt},
        {ChangeKind::Edit, makeAccount(5, "A\r\nB\x01\\,\"\xFF\x7F", '\n', 1), std::nullopt,
         makeAccount(5, "=\r", '\r', 1)},
        {ChangeKind::TransferOut, makeAccount(6, "\n\\x0A", '\x7F', 0), 2, std::nullopt, 1},
        {ChangeKind::TransferOut, makeAccount(7, "Ann", 'S', 0), MAX, std::nullopt, MIN},
        {ChangeKind::TransferIn, makeAccount(MIN, "=Bo", 'C', MAX), 1, std::nullopt, 7},
    };
    for (const Case& c : cases) {
        const std::string text = written(c.kind, c.after, c.amount, c.before ? &*c.before : nullptr,
                                         c.other);
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_TRUE(text.starts_with(START));
        EXPECT_EQ(text.find("\r\n"), text.size() - 2)
            << "one line, as the journal's reader sees it";
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "no bare line feed";
        EXPECT_EQ(text.find('\r'), text.size() - 2) << "no bare carriage return";
        const Parse parsed = parse(text);
        if (!parsed.ok) {
            ADD_FAILURE() << parsed.why;
            continue;
        }
        const JournalLine& read = parsed.line;
        EXPECT_EQ(read.time, "2027-01-01T12:00:00Z");
        EXPECT_EQ(read.user, "ann");
        EXPECT_EQ(read.program, "tallykeep");
        EXPECT_EQ(read.operation, changeKindName(c.kind));
        EXPECT_EQ(fieldsOf(read.after), fieldsOf(c.after));
        EXPECT_EQ(read.amount, c.amount);
        EXPECT_EQ(read.otherAccount, c.other);
        EXPECT_EQ(read.before.has_value(), c.before.has_value());
        if (c.before && read.before) {
            EXPECT_EQ(fieldsOf(*read.before), fieldsOf(*c.before));
        }
        // The quick look at the number gives the parse's number, or leaves it to the parse.
        const std::optional<std::int32_t> quick = quickNumber(text);
        if (quick) {
            EXPECT_EQ(*quick, c.after.accountNo);
        }
    }
}

// A text field that holds a control byte is written escaped, in quotes; any other is
// written as it always was, and a line written so before reads as it always did.
TEST(JournalLineParse, ControlBytesAreEscapedAndOlderLinesReadAsBefore) {
    const struct {
        std::string name;
        std::string field;
    } escaped[] = {
        {"Ann", "Ann"},
        {"Lee, \"Al\"", "\"Lee, \"\"Al\"\"\""},
        {"a\\nb", "a\\nb"},
        {"A\r\nB", "\"A\\r\\nB\""},
        {"\t\x01\x1b\x7F", "\"\\t\\x01\\x1B\\x7F\""},
        {"a\\,\"\n", "\"a\\\\\\x2C\\x22\\n\""},
        {"=x\n", "\"'=x\\n\""},
        {"\xFF\xFE\n", "\"\xFF\xFE\\n\""},
    };
    for (const auto& c : escaped) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        const std::string text = written(ChangeKind::Close, makeAccount(1, c.name, 'S', 5),
                                         std::nullopt, nullptr);
        EXPECT_EQ(text, START + "close,1,"s + c.field + ",S,5,,,,,,,\r\n");
        const Parse parsed = parse(text);
        ASSERT_TRUE(parsed.ok) << parsed.why;
        EXPECT_EQ(fieldsOf(parsed.line.after), fieldsOf(makeAccount(1, c.name, 'S', 5)));
    }
    // Lines an older writer made: a name with a line break quoted as it was, a
    // backslash in a field quoted for its comma, a control byte left bare.
    const struct {
        std::string field;
        std::string name;
    } older[] = {
        {"\"A\r\nB\"", "A\r\nB"}, {"\"a\\n,b\"", "a\\n,b"}, {"\"a\\x41\"\"\"", "a\\x41\""},
        {"a\x01\\t", "a\x01\\t"}, {"'=a\\n", "=a\\n"},
    };
    for (const auto& c : older) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        const Parse parsed = parse(line(with(OPEN, NameField, c.field)));
        ASSERT_TRUE(parsed.ok) << parsed.why;
        EXPECT_EQ(fieldsOf(parsed.line.after), fieldsOf(makeAccount(7, c.name, 'S', 150)));
    }
}

TEST(JournalLineParse, QuickAccountNumberReadsTheFifthFieldOfAnUnquotedLine) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> number;
    };
    const Case cases[] = {
        {line(OPEN), 7},
        {line(with(OPEN, NumberField, "-2147483648")), MIN},
        {line(with(OPEN, NameField, "'=x")), 7},
        // Left to the whole parse.
        {line(with(OPEN, NameField, "\"Ann\"")), std::nullopt},
        {line(with(OPEN, UserField, "\"ann\"")), std::nullopt},
        // Not a number the program writes.
        {line(with(OPEN, NumberField, "+7")), std::nullopt},
        {line(with(OPEN, NumberField, "07")), std::nullopt},
        {line(with(OPEN, NumberField, "")), std::nullopt},
        {line(with(OPEN, NumberField, "2147483648")), std::nullopt},
        // No comma after the number: not the line of twelve fields it looks for.
        {"a,b,c,d,7\r\n", std::nullopt},
        {"a,b,c,d\r\n", std::nullopt},
        {"a,b,c,d,7,", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quickNumber(c.text), c.number) << testing::PrintToString(c.text);
    }
}

TEST(JournalLineParse, StatesAreShownSafeForATerminal) {
    struct Case {
        Account ac;
        std::string shown;
    };
    const Case cases[] = {
        {makeAccount(7, "Ann", 'S', 150), "'Ann', type S, balance 150"},
        {makeAccount(7, "", '\0', -5), "'', type none, balance -5"},
        {makeAccount(7, "\x1b[2J\xC2\x9B", '\x7f', MIN), "'?[2J?', type ?, balance -2147483648"},
        {makeAccount(7, std::string(NAME_FIELD_SIZE, 'n'), '\'', 0),
         "'" + std::string(NAME_FIELD_SIZE, 'n') + "', type ', balance 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeState(c.ac), c.shown);
}

}  // namespace
