// Reading CSV as RFC 4180 describes it, one record at a time, in the dialect the export
// writes and the spreadsheets write back: fields separated by commas, records ended by a
// line feed or a carriage return and line feed, a field in double quotes holding commas,
// line breaks and doubled quotes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest field any valid row holds: a 49-byte name behind the apostrophe that
// guards it. A field longer than this ends the reading (see CsvFault::FieldTooLong), so
// an endless field, or a file that is no CSV at all, is refused at once and never read
// to its end.
inline constexpr std::size_t CSV_FIELD_LIMIT = 50;
// A field keeps this many bytes: one more than the limit, to show that it went past it.
inline constexpr std::size_t CSV_FIELD_KEPT = CSV_FIELD_LIMIT + 1;
// A record holds at most this many fields; one more ends the reading, as an endless
// run of commas would otherwise be read to its end.
inline constexpr std::size_t CSV_FIELDS_KEPT = 8;

struct CsvField {
    std::string text;      // its bytes with the quoting undone: the first CSV_FIELD_KEPT
    std::size_t size = 0;  // the length of the whole field
};

// What makes a record not RFC 4180; the reader goes on as a lenient reader would.
enum class CsvFault {
    None,
    StrayQuote,      // a double quote inside a field that does not start with one
    TextAfterQuote,  // something other than a comma or a line end after a closing quote
    UnclosedQuote,   // the input ended inside a quoted field
    // The last two end the reading: the record is cut short there and is the last one.
    FieldTooLong,   // a field longer than CSV_FIELD_LIMIT
    TooManyFields,  // more than CSV_FIELDS_KEPT fields
};

struct CsvRecord {
    std::array<CsvField, CSV_FIELDS_KEPT> fields;  // the first min(fieldCount, KEPT)
    std::size_t fieldCount = 0;
    std::uint64_t line = 0;           // the line it starts on, from 1
    CsvFault fault = CsvFault::None;  // the first one in the record, or one that ends it
    std::size_t faultField = 0;       // the field it is in, from 0
    // A carriage return outside quotes that no line feed follows: in a first line, the
    // mark of a file whose lines end with CR alone.
    bool loneCarriageReturn = false;
};

// Reads from a file descriptor that it does not own, in large blocks, with memory that
// does not grow with the input.
class CsvReader {
public:
    explicit CsvReader(int fd);

    // Reads the next record. False at the end of the input, when a read failed, or after
    // a record that ended the reading (FieldTooLong, TooManyFields). One empty line
    // right before the end of the input is no record: an editor may leave one there.
    bool next(CsvRecord& record);
    // errno of a failed read, 0 when there was none.
    int error() const { return error_; }

private:
    enum class FieldEnd { Comma, LineEnd, InputEnd, Stop };

    bool fill();
    // The next byte without taking it, or -1 at the end of the input.
    int peek() { return pos_ < end_ || fill() ? static_cast<unsigned char>(buffer_[pos_]) : -1; }
    FieldEnd readUnquoted(CsvField& field, CsvRecord& record);
    FieldEnd readQuoted(CsvField& field, CsvRecord& record);
    // After a line feed or a carriage return: whether it ended the record.
    bool takeLineEnd();
    void noteFault(CsvRecord& record, CsvFault fault) const;
    // Keeps `size` bytes of the field; false once the field is past CSV_FIELD_LIMIT.
    bool keep(CsvField& field, CsvRecord& record, const char* data, std::size_t size);
    void stopAt(CsvRecord& record, CsvFault fault);

    int fd_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
    std::uint64_t line_ = 1;
    std::size_t fieldIndex_ = 0;
    bool stopped_ = false;
};
