/*
 * Splits the bytes of a file descriptor into CSV records and gives up early on input that cannot
 * be valid. next() hands each field to readQuoted or readUnquoted, which pass its bytes through
 * keep(), and the FieldEnd that comes back decides whether the loop goes on. Milder faults are
 * noted and read past, but stopAt() sets stopped_, so the record being read is still returned and
 * the next call returns false. A failed read returns false at once, and error() tells it from the
 * end of the input.
 */
#include "operations/import/csv_reader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t READ_BLOCK = std::size_t{64} * 1024;

// The bytes that end a run of plain bytes in an unquoted field, looked up in one step:
// the scan runs once per byte of the file.
constexpr std::array<bool, 256> UNQUOTED_STOPS = [] {
    std::array<bool, 256> stops{};
    for (const char c : {',', '\n', '\r', '"'}) stops[static_cast<unsigned char>(c)] = true;
    return stops;
}();

}  // namespace

CsvReader::CsvReader(int fd) : fd_(fd), buffer_(READ_BLOCK) {}

bool CsvReader::fill() {
    pos_ = 0;
    end_ = 0;
    while (!atEnd_) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno != 0 ? errno : EIO;
        atEnd_ = true;
    }
    return false;
}

void CsvReader::noteFault(CsvRecord& record, CsvFault fault) const {
    if (record.fault != CsvFault::None) return;
    record.fault = fault;
    record.faultField = fieldIndex_;
}

// A fault that ends the reading is the one the record is judged by.
void CsvReader::stopAt(CsvRecord& record, CsvFault fault) {
    record.fault = fault;
    record.faultField = fieldIndex_;
    stopped_ = true;
}

// The size must be checked after each append, as readQuoted relies on it being at most
// CSV_FIELD_LIMIT whenever it goes on. An unquoted run of 70 bytes stores 51, sets the size to 70
// and stops the reading.
bool CsvReader::keep(CsvField& field, CsvRecord& record, const char* data, std::size_t size) {
    field.size += size;
    const std::size_t room = CSV_FIELD_KEPT - field.text.size();
    field.text.append(data, std::min(size, room));
    if (field.size <= CSV_FIELD_LIMIT) return true;
    stopAt(record, CsvFault::FieldTooLong);
    return false;
}

// On false the carriage return is already taken and the caller adds it to the field. peek() may
// have refilled the buffer, so pointers taken into it before the call must not be used afterwards.
bool CsvReader::takeLineEnd() {
    if (buffer_[pos_] == '\n') {
        ++pos_;
        ++line_;
        return true;
    }
    // A carriage return ends the record only right before a line feed.
    ++pos_;
    if (peek() != '\n') return false;
    ++pos_;
    ++line_;
    return true;
}

CsvReader::FieldEnd CsvReader::readUnquoted(CsvField& field, CsvRecord& record) {
    for (;;) {
        if (pos_ == end_ && !fill()) return FieldEnd::InputEnd;
        const char* const start = buffer_.data() + pos_;
        const char* const stop = buffer_.data() + end_;
        const char* at = start;
        while (at < stop && !UNQUOTED_STOPS[static_cast<unsigned char>(*at)]) ++at;
        pos_ += static_cast<std::size_t>(at - start);
        if (!keep(field, record, start, static_cast<std::size_t>(at - start))) {
            return FieldEnd::Stop;
        }
        if (at == stop) continue;
        bool kept = true;
        switch (*at) {
        case ',':
            ++pos_;
            return FieldEnd::Comma;
        case '"':
            noteFault(record, CsvFault::StrayQuote);
            ++pos_;
            kept = keep(field, record, "\"", 1);
            break;
        default:
            if (takeLineEnd()) return FieldEnd::LineEnd;
            // Set before keep(), which may stop the reading: checkHeader looks at this flag before
            // any fault.
            record.loneCarriageReturn = true;
            kept = keep(field, record, "\r", 1);
            break;
        }
        if (!kept) return FieldEnd::Stop;
    }
}

CsvReader::FieldEnd CsvReader::readQuoted(CsvField& field, CsvRecord& record) {
    ++pos_;  // the opening quote
    for (;;) {
        if (pos_ == end_ && !fill()) {
            noteFault(record, CsvFault::UnclosedQuote);
            return FieldEnd::InputEnd;
        }
        const char* const start = buffer_.data() + pos_;
        const char* const stop = buffer_.data() + end_;
        const auto* quote = static_cast<const char*>(
            std::memchr(start, '"', static_cast<std::size_t>(stop - start)));
        // No more than one byte past what the field may hold is looked at, so the line
        // count stays true up to where the reading stops.
        const auto length = std::min(
            static_cast<std::size_t>((quote != nullptr ? quote : stop) - start),
            CSV_FIELD_LIMIT + 1 - field.size);
        // With 48 bytes counted and the quote 10 bytes on, length is min(10, 3) = 3; the size
        // becomes 51 and keep() stops the reading. The subtraction cannot wrap, as the size is at
        // most 50 here.
        const char* const at = start + length;
        line_ += static_cast<std::uint64_t>(std::count(start, at, '\n'));
        pos_ += static_cast<std::size_t>(at - start);
        if (!keep(field, record, start, static_cast<std::size_t>(at - start))) {
            return FieldEnd::Stop;
        }
        // Reached with no quote in the block, as a length cut by the limit has already returned
        // Stop. The whole block is taken, so the next round refills it.
        if (at != quote) continue;
        ++pos_;
        if (peek() != '"') break;  // the closing quote
        ++pos_;
        if (!keep(field, record, "\"", 1)) return FieldEnd::Stop;  // a doubled quote is one
    }
    const int next = peek();
    if (next < 0) return FieldEnd::InputEnd;
    if (next == ',') {
        ++pos_;
        return FieldEnd::Comma;
    }
    if (next == '\n' || next == '\r') {
        if (takeLineEnd()) return FieldEnd::LineEnd;
        record.loneCarriageReturn = true;
        if (!keep(field, record, "\r", 1)) return FieldEnd::Stop;
    }
    noteFault(record, CsvFault::TextAfterQuote);
    return readUnquoted(field, record);
}

bool CsvReader::next(CsvRecord& record) {
    if (stopped_ || peek() < 0) return false;
    record.fieldCount = 0;
    record.line = line_;
    record.fault = CsvFault::None;
    record.loneCarriageReturn = false;
    // Looked at before the fields move pos_. A line holding only "" starts with a quote, so it is
    // not an empty line and stays a record.
    const bool emptyLine = buffer_[pos_] == '\n' || buffer_[pos_] == '\r';
    FieldEnd end = FieldEnd::InputEnd;
    for (fieldIndex_ = 0;; ++fieldIndex_) {
        // A comma ended the eighth field, so a ninth has begun, even if it is empty. fieldCount
        // stays 8 and faultField is 8, one past the last kept field.
        if (fieldIndex_ == CSV_FIELDS_KEPT) {
            stopAt(record, CsvFault::TooManyFields);
            break;
        }
        CsvField& field = record.fields[fieldIndex_];
        field.text.clear();
        field.size = 0;
        end = peek() == '"' ? readQuoted(field, record) : readUnquoted(field, record);
        ++record.fieldCount;
        if (end != FieldEnd::Comma) break;
    }
    if (error_ != 0) return false;
    // The line end of the last line, doubled: no row of its own.
    const bool lastEmptyLine = emptyLine && end == FieldEnd::LineEnd && record.fieldCount == 1 &&
                               record.fields[0].size == 0;
    // Only the last empty line is dropped: after a row and two empty lines, the first of them is
    // still returned, as a record of one empty field.
    return !(lastEmptyLine && peek() < 0);
}
