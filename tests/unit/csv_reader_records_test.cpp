// What the CSV reader tells of each record beside its texts: the line it starts on, the
// length of each field, the first fault and its field, and a carriage return alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "operations/import/csv_reader.h"
#include "tests/unit/byte_file.h"

namespace {

// These three bytes count like other field bytes: in front of 48 letters they make 51, one more
// than a field may hold.
const std::string BOM = "\xEF\xBB\xBF";

// What a case expects of one record, and what readRecords builds from the reader. The defaults let
// a row for a clean record name only its line and its texts.
struct Record {
    std::uint64_t line;
    std::vector<std::string> fields;  // the kept texts
    CsvFault fault = CsvFault::None;
    std::size_t faultField = 0;
    bool loneCarriageReturn = false;
    std::vector<std::size_t> sizes = {};  // of the whole fields; empty: those of the texts

    // Compares every member, so the two that are free to vary, the fault field of a clean record
    // and sizes equal to the texts' lengths, are brought to one form in readRecords first.
    bool operator==(const Record&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Record. PrintToString escapes the control bytes, which keeps a CR or LF in a field visible in a
// failure.
void PrintTo(const Record& r, std::ostream* os) {
    *os << "line " << r.line << ' ' << testing::PrintToString(r.fields) << " fault "
        << static_cast<int>(r.fault) << " in " << r.faultField
        << (r.loneCarriageReturn ? " lone CR" : "") << " sizes " << testing::PrintToString(r.sizes);
}

// Runs the reader over the text until next() gives false and copies each result out before the
// next call, because one CsvRecord serves for all of them.
std::vector<Record> readRecords(const std::string& text) {
    const ByteFile file(text);
    CsvReader reader(file.fd());
    std::vector<Record> records;
    CsvRecord read;
    while (reader.next(read)) {
        // The reference holds only until the next emplace_back, which may move the vector's
        // elements; it is not used past this turn of the loop.
        Record& record = records.emplace_back(Record{read.line, {}});
        bool sizesDiffer = false;
        // The second bound keeps the index inside the kept fields even if fieldCount were larger;
        // the count is then compared with what was copied, so such a record fails the test.
        for (std::size_t i = 0; i < read.fieldCount && i < CSV_FIELDS_KEPT; ++i) {
            record.fields.push_back(read.fields[i].text);
            record.sizes.push_back(read.fields[i].size);
            sizesDiffer = sizesDiffer || read.fields[i].size != read.fields[i].text.size();
        }
        // Sizes are kept for all fields or for none. The row with 100 letters after "x," expects
        // {1, 100}, since its second text is cut to 51 bytes; a row whose texts are whole can
        // leave sizes out.
        if (!sizesDiffer) record.sizes.clear();
        EXPECT_EQ(read.fieldCount, record.fields.size()) << "no field past those kept is counted";
        record.fault = read.fault;
        // faultField is compared only together with a fault; without one it is set to 0, the value
        // the rows have by default.
        record.faultField = read.fault == CsvFault::None ? 0 : read.faultField;
        record.loneCarriageReturn = read.loneCarriageReturn;
    }
    // The loop also ends if reading fails, so the error is checked to tell that from the end of
    // the input.
    EXPECT_EQ(reader.error(), 0);
    return records;
}

// Compares the whole list of records, so a record too many fails as well. The rows with "next"
// after a long field or a ninth one use this: "next" is missing from their expected lists because
// reading ended at the fault.
TEST(CsvReaderRecords, LinesFieldsAndFaults) {
    // The longest field allowed, and below it the longest text kept. The one extra byte lets a
    // field past the limit be seen as such in its text.
    const std::string a50(CSV_FIELD_LIMIT, 'a');
    const std::string a51(CSV_FIELD_KEPT, 'a');
    struct Case {
        const char* what;
        std::string text;
        std::vector<Record> records;
    };
    const Case cases[] = {
        {"LF and CRLF line ends, mixed",
         "a,b\nc,d\r\ne\n",
         {{1, {"a", "b"}}, {2, {"c", "d"}}, {3, {"e"}}}},
        {"line breaks inside quotes count as lines",
         "\"x\ny\",1\n\"p\r\nq\"\r\nlast\n",
         {{1, {"x\ny", "1"}}, {3, {"p\r\nq"}}, {5, {"last"}}}},
        {"empty fields", ",,\n", {{1, {"", "", ""}}}},
        {"an empty line between two is a record of one empty field",
         "a\n\nb\n",
         {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
        {"of two empty lines at the end only the last is no record",
         "a\n\n\n",
         {{1, {"a"}}, {2, {""}}}},
        {"quoted: empty, and a doubled quote is one", "\"\",\"\"\"\"\n", {{1, {"", "\""}}}},
        // A carriage return that no line feed follows is text, and marked.
        {"a lone CR inside a field", "a\rb,c\n", {{1, {"a\rb", "c"}, {}, 0, true}}},
        {"lines ended by CR alone are one record",
         "number,name\rrow\r",
         {{1, {"number", "name\rrow\r"}, {}, 0, true}}},
        {"a lone CR after a closing quote",
         "\"a\"\rb\n",
         {{1, {"a\rb"}, CsvFault::TextAfterQuote, 0, true}}},
        {"a CR inside quotes is no mark", "\"a\rb\"\n", {{1, {"a\rb"}}}},
        // Faults: the first one of the record is told, with its field.
        {"a stray quote in the second field",
         "a,b\"c,d\nnext\n",
         {{1, {"a", "b\"c", "d"}, CsvFault::StrayQuote, 1}, {2, {"next"}}}},
        {"the first fault is kept",
         "a\"b,\"c\"d\n",
         {{1, {"a\"b", "cd"}, CsvFault::StrayQuote, 0}}},
        {"text after a closing quote, then a stray quote",
         "\"a\"b\"c,d\n",
         {{1, {"ab\"c", "d"}, CsvFault::TextAfterQuote, 0}}},
        {"a quote never closed takes the rest of the input",
         "a,b,\"c\nd",
         {{1, {"a", "b", "c\nd"}, CsvFault::UnclosedQuote, 2}}},
        // The bounds: 50 bytes a field, 8 fields a record; past them the reading ends.
        {"a quoted field of 50 bytes", "\"" + a50 + "\",x\n", {{1, {a50, "x"}}}},
        {"a quoted field of 51 bytes",
         "\"" + a51 + "\",x\nnext\n",
         {{1, {a51}, CsvFault::FieldTooLong, 0}}},
        {"doubled quotes count once toward the bound",
         "\"" + std::string(48, 'a') + "\"\"\"\"\",x\n",
         {{1, {std::string(48, 'a') + "\"\"", "x"}}}},
        {"and take a field past it",
         "\"" + std::string(49, 'a') + "\"\"\"\"\",x\n",
         {{1, {std::string(49, 'a') + "\"\""}, CsvFault::FieldTooLong, 0}}},
        {"a long unquoted field is measured whole and kept in part",
         "x," + std::string(100, 'a') + "\nnext\n",
         {{1, {"x", a51}, CsvFault::FieldTooLong, 1, false, {1, 100}}}},
        {"a long field after a fault in an earlier one is the record's fault",
         "a\"b," + a51 + "\n",
         {{1, {"a\"b", a51}, CsvFault::FieldTooLong, 1}}},
        {"nine fields",
         "1,2,3,4,5,6,7,8,9\nnext\n",
         {{1, {"1", "2", "3", "4", "5", "6", "7", "8"}, CsvFault::TooManyFields, 8}}},
        {"eight fields and a comma",
         "1,2,3,4,5,6,7,8,\n",
         {{1, {"1", "2", "3", "4", "5", "6", "7", "8"}, CsvFault::TooManyFields, 8}}},
        {"eight fields are whole",
         "1,2,3,4,5,6,7,\n",
         {{1, {"1", "2", "3", "4", "5", "6", "7", ""}}}},
        // A byte-order mark is no concern of the reader's: its bytes are the field's.
        {"a byte-order mark stays in the first field",
         BOM + "number,name\r\n1,x\r\n",
         {{1, {BOM + "number", "name"}}, {2, {"1", "x"}}}},
        {"and counts toward its bound",
         BOM + std::string(48, 'a') + ",x\n",
         {{1, {BOM + std::string(48, 'a')}, CsvFault::FieldTooLong, 0}}},
    };
    for (const Case& c : cases) {
        // Names the row for the expectations inside readRecords too, which know nothing of the
        // case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readRecords(c.text), c.records);
    }
}

}  // namespace
