// The import's checks of a CSV file's header and rows, fed as the reader reads them:
// every problem a row can have, said by its column, and the account a good row makes.
#include "operations/import/import_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "operations/import/csv_reader.h"
#include "tests/unit/accounts.h"
#include "tests/unit/byte_file.h"

namespace {

using namespace std::string_literals;

// A refused number, shown as the file has it.
std::string notANumber(const std::string& shown) {
    return "'" + shown + "' is not a whole number from -2147483648 to 2147483647";
}
const std::string FIELD_COUNT = " instead of 4 (number,name,type,balance)";
const std::string TOO_LONG =
    "longer than any valid field (over 50 bytes); the rest of the file is not read";

// "column: what" for each problem, in the order they are added.
std::vector<std::string> said(const std::vector<RowProblem>& problems) {
    std::vector<std::string> lines;
    lines.reserve(problems.size());
    for (const RowProblem& problem : problems) {
        lines.push_back(std::string(problem.field == nullptr ? "(file)" : problem.field) + ": " +
                        problem.what);
    }
    return lines;
}

// The first record of `text` as the reader makes it; false when there is none.
bool firstRecord(const std::string& text, CsvRecord& record) {
    const ByteFile file(text);
    CsvReader reader(file.fd());
    return reader.next(record);
}

std::vector<std::string> headerProblems(const std::string& text) {
    CsvRecord record;
    const bool read = firstRecord(text, record);
    std::vector<RowProblem> problems;
    checkHeader(read ? &record : nullptr, problems);
    return said(problems);
}

std::vector<std::string> rowProblems(const std::string& text, Account& ac) {
    CsvRecord record;
    EXPECT_TRUE(firstRecord(text, record));
    std::vector<RowProblem> problems;
    readAccountRow(record, ac, problems);
    return said(problems);
}

TEST(ImportRows, TheHeaderIsTheExportsOwn) {
    const std::vector<std::string> none;
    const auto notHeader = [](const std::string& reads) {
        return std::vector<std::string>{
            "header: the first line must be the header number,name,type,balance (" + reads + ")"};
    };
    const std::vector<std::string> empty = {
        "header: the file is empty; its first line must be the header number,name,type,balance"};
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"number,name,type,balance\n1,a,S,1\n", none},
        {"number,name,type,balance\r\n", none},
        {"number,name,type,balance", none},
        {"\xEF\xBB\xBFnumber,name,type,balance\r\n", none},
        {"\"number\",\"name\",type,\"balance\"\n", none},
        {"", empty},
        // One empty line at the end is no record, so a file of it is empty.
        {"\n", empty},
        {"\n\n", notHeader("it is an empty line")},
        // The names in any ASCII case.
        {"Number,NAME,tYpe,balance\n", none},
        {"number,name,type\n", notHeader("it reads: number,name,type")},
        {"number,name,type,balance,\n", notHeader("it reads: number,name,type,balance,")},
        {"number, name,type,balance\n", notHeader("it reads: number, name,type,balance")},
        {"number;name;type;balance\n", notHeader("it reads: number;name;type;balance")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFnumber,name,type,balance\n",
         notHeader("it reads: \xEF\xBB\xBFnumber,name,type,balance")},
        {"number,\xEF\xBB\xBFname,type,balance\n",
         notHeader("it reads: number,\xEF\xBB\xBFname,type,balance")},
        {"num\"ber,name,type,balance\n",
         notHeader("it reads: \"num\"\"ber\",name,type,balance")},  // the reader's text, but faulty
        {"\"number\"x,name,type,balance\n", notHeader("it reads: numberx,name,type,balance")},
        {"1,Ann,S,150\n", notHeader("it reads: 1,Ann,S,150")},
        // Lines ended by a carriage return alone are told apart.
        {"number,name,type,balance\r1,a,S,1\r", {"(file): line ends must be LF or CRLF"}},
        {"number,name,type,balance\r", {"(file): line ends must be LF or CRLF"}},
        {"number,name\rtype,balance\r\n", {"(file): line ends must be LF or CRLF"}},
        {"number,name,type,\"balance\"\r", {"(file): line ends must be LF or CRLF"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(headerProblems(c.text), c.problems) << testing::PrintToString(c.text);
    }
}

TEST(ImportRows, AGoodRowMakesItsAccount) {
    struct Case {
        std::string text;
        Account ac;
    };
    const Case cases[] = {
        {"7,Ann,S,150\n", makeAccount(7, "Ann", 'S', 150)},
        {"-2147483648,Bo,C,2147483647\r\n", makeAccount(-2147483648, "Bo", 'C', 2147483647)},
        {"+5,x,S,-0", makeAccount(5, "x", 'S', 0)},
        {"007,x,S,-007\n", makeAccount(7, "x", 'S', -7)},
        // As the form does, the type is raised to upper case.
        {"1,x,s,1\n", makeAccount(1, "x", 'S', 1)},
        {"1,x,?,1\n", makeAccount(1, "x", '?', 1)},
        {"1,x,\xE9,1\n", makeAccount(1, "x", '\xE9', 1)},
        {"1,,S,1\n", makeAccount(1, "", 'S', 1)},
        {"1,\"Lee, \"\"Al\"\"\",\",\",1\n", makeAccount(1, "Lee, \"Al\"", ',', 1)},
        {"1, Ann ,S,1\n", makeAccount(1, " Ann ", 'S', 1)},
        {"1,Zo\xC3\xAB,S,1\n", makeAccount(1, "Zo\xC3\xAB", 'S', 1)},
        {"1,C1 \xC2\x9B kept,S,1\n", makeAccount(1, "C1 \xC2\x9B kept", 'S', 1)},
        {"1," + std::string(49, 'y') + ",S,1\n", makeAccount(1, std::string(49, 'y'), 'S', 1)},
        // The export's apostrophe in front of a formula is the export's: it goes.
        {"1,'=SUM(A1),'=,1\n", makeAccount(1, "=SUM(A1)", '=', 1)},
        {"1,'=" + std::string(48, 'y') + ",S,1\n",
         makeAccount(1, "=" + std::string(48, 'y'), 'S', 1)},
        {"1,''-x,'-,1\n", makeAccount(1, "'-x", '-', 1)},
        // An apostrophe before anything else is the text's.
        {"1,'x,',1\n", makeAccount(1, "'x", '\'', 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Account ac = makeAccount(99, std::string(NAME_FIELD_SIZE, '#'), '#', 99);
        EXPECT_EQ(rowProblems(c.text, ac), std::vector<std::string>{});
        EXPECT_EQ(fieldsOf(ac), fieldsOf(c.ac));
    }
}

TEST(ImportRows, EachProblemIsSaidByItsColumn) {
    const std::string name50(50, 'y');
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {",Ann,S,1\n", {"number: " + notANumber("")}},
        {"2147483648,Ann,S,1\n", {"number: " + notANumber("2147483648")}},
        {" 7,Ann,S,1\n", {"number: " + notANumber(" 7")}},
        {"7 ,Ann,S,1\n", {"number: " + notANumber("7 ")}},
        {"'7,Ann,S,1\n", {"number: " + notANumber("'7")}},
        {"'-7,Ann,S,1\n", {"number: " + notANumber("'-7")}},
        {"0x7,Ann,S,1\n", {"number: " + notANumber("0x7")}},
        {"7,Ann,S,\n", {"balance: " + notANumber("")}},
        {"7,Ann,S,1.5\n", {"balance: " + notANumber("1.5")}},
        {"7,Ann,S,-2147483649\n", {"balance: " + notANumber("-2147483649")}},
        {"7,Ann,S,1\r", {"balance: " + notANumber("1?")}},  // a lone CR is the field's
        {"7,Ann,S,\"1\n\"\n", {"balance: " + notANumber("1?")}},
        {"7," + name50 + ",S,1\n", {"name: longer than 49 bytes (50)"}},
        {"7,\"" + std::string(48, 'y') + "\"\"\"\"\",S,1\n", {"name: longer than 49 bytes (50)"}},
        {"7,''" + std::string(48, 'y') + ",S,1\n", {"name: longer than 49 bytes (50)"}},
        {"7,A\tB,S,1\n", {"name: holds a control character (0x09)"}},
        {"7,\"A\nB\",S,1\n", {"name: holds a control character (0x0A)"}},
        {"7,\"A\r\nB\",S,1\n", {"name: holds a control character (0x0D)"}},
        {"7,Ann\x7f,S,1\n", {"name: holds a control character (0x7F)"}},
        {"7,\x1b[2J\x01,S,1\n", {"name: holds a control character (0x1B)"}},
        {"7,An\0n,S,1\n"s, {"name: holds a control character (0x00)"}},
        {"7,'\t,S,1\n", {"name: holds a control character (0x09)"}},
        {"7,\x01" + std::string(49, 'y') + ",S,1\n",
         {"name: longer than 49 bytes (50)", "name: holds a control character (0x01)"}},
        {"7,Ann,,1\n", {"type: empty; a type is one byte"}},
        {"7,Ann,',1\n", {}},
        {"7,Ann,SS,1\n", {"type: 2 bytes; a type is one byte"}},
        {"7,Ann,\xC3\xA9,1\n", {"type: 2 bytes; a type is one byte"}},
        {"7,Ann,''=,1\n", {"type: 2 bytes; a type is one byte"}},
        {"7,Ann,\t,1\n", {"type: a control character (0x09)"}},
        {"7,Ann,'\t,1\n", {"type: a control character (0x09)"}},
        {"7,Ann,\"\n\",1\n", {"type: a control character (0x0A)"}},
        {"7,Ann,\x7f,1\n", {"type: a control character (0x7F)"}},
        // Every column's problem, in the columns' order.
        {"x,A\tB,,y\n",
         {"number: " + notANumber("x"), "name: holds a control character (0x09)",
          "type: empty; a type is one byte", "balance: " + notANumber("y")}},
        // The reader's faults are said in their column, which is not judged further.
        {"7\",Ann,S,1\n", {"number: a double quote inside a field that does not start with one"}},
        {"7,\"Ann\"x,S,1\n", {"name: text after the closing double quote"}},
        {"7,\"A\tnn\"x,S,x\n",
         {"name: text after the closing double quote", "balance: " + notANumber("x")}},
        {"7,Ann,S,\"1", {"balance: a double quote that is never closed"}},
        {"7,Ann,S,1,x\"y\n",
         {"row: a double quote inside a field that does not start with one",
          "row: 5 fields" + FIELD_COUNT}},
        {"7,\"Ann,S,1\n",
         {"name: a double quote that is never closed", "row: 2 fields" + FIELD_COUNT}},
        // Rows of another width.
        {"\n7,Ann,S,1\n", {"row: 1 field" + FIELD_COUNT}},
        {"7\n", {"row: 1 field" + FIELD_COUNT}},
        {"7,Ann,S\n", {"row: 3 fields" + FIELD_COUNT}},
        {"7,Ann,S,1,\n", {"row: 5 fields" + FIELD_COUNT}},
        {"1,2,3,4,5,6,7,8\n", {"row: 8 fields" + FIELD_COUNT}},
        // A fault that ends the reading is the row's only problem.
        {"7," + std::string(51, 'y') + ",S,x\n", {"name: " + TOO_LONG}},
        {"7,Ann,S," + std::string(51, '1') + "\n", {"balance: " + TOO_LONG}},
        {"7,Ann,S,1," + std::string(51, 'y') + "\n", {"row: " + TOO_LONG}},
        {"7,'=" + name50 + ",S,1\n", {"name: " + TOO_LONG}},
        {"x\",Ann,S,1,5,6,7,8,9\n", {"row: more than 8 fields; the rest of the file is not read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Account ac;
        EXPECT_EQ(rowProblems(c.text, ac), c.problems);
    }
}

}  // namespace
