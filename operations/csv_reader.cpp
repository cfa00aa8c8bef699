/*
 * Splits the bytes of a file descriptor into CSV records, a block at a time. next() starts a
 * record and loops over its fields: one that opens with a double quote goes to readQuoted, another
 * to readUnquoted, and the FieldEnd they return says whether a further field follows. Both work on
 * the unread bytes from pos_ to end_, which fill() replaces once they are used up, so a field may
 * span blocks. Malformed input is read on leniently with its first fault noted; a failed read
 * makes next() return false.
 */
#include "operations/csv_reader.h"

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

// Counts the bytes in full but stores them only up to CSV_FIELD_KEPT, so a size above text.size()
// shows that the field was cut.
void keep(CsvField& field, const char* data, std::size_t size) {
    field.size += size;
    const std::size_t room = CSV_FIELD_KEPT - field.text.size();
    field.text.append(data, std::min(size, room));
}

void keep(CsvField& field, char c) { keep(field, &c, 1); }

}  // namespace

CsvReader::CsvReader(int fd) : fd_(fd), buffer_(READ_BLOCK) {
    overflow_.text.reserve(CSV_FIELD_KEPT);
}

// Needs the block used up, since the new one overwrites it. Once atEnd_ is set, by the end or a
// failure, no further read is tried.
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

// Needs pos_ on a line feed or a carriage return. On false the carriage return is already taken,
// so the caller must add it to the field.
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
        keep(field, start, static_cast<std::size_t>(at - start));
        pos_ += static_cast<std::size_t>(at - start);
        if (at == stop) continue;
        switch (*at) {
        case ',':
            ++pos_;
            return FieldEnd::Comma;
        case '"':
            noteFault(record, CsvFault::StrayQuote);
            keep(field, '"');
            ++pos_;
            break;
        default:
            if (takeLineEnd()) return FieldEnd::LineEnd;
            keep(field, '\r');
            break;
        }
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
        const char* const at = quote != nullptr ? quote : stop;
        line_ += static_cast<std::uint64_t>(std::count(start, at, '\n'));
        keep(field, start, static_cast<std::size_t>(at - start));
        pos_ += static_cast<std::size_t>(at - start);
        if (at == stop) continue;
        ++pos_;
        if (peek() != '"') break;  // the closing quote
        keep(field, '"');          // a doubled quote is one quote
        ++pos_;
    }
    const int next = peek();
    if (next < 0) return FieldEnd::InputEnd;
    if (next == ',') {
        ++pos_;
        return FieldEnd::Comma;
    }
    if (next == '\n' || next == '\r') {
        if (takeLineEnd()) return FieldEnd::LineEnd;
        keep(field, '\r');
    }
    // The rest is appended to the same field as plain text: "ab"c gives abc, with this fault.
    noteFault(record, CsvFault::TextAfterQuote);
    return readUnquoted(field, record);
}

bool CsvReader::next(CsvRecord& record) {
    if (peek() < 0) return false;
    record.fieldCount = 0;
    record.line = line_;
    record.fault = CsvFault::None;
    for (fieldIndex_ = 0;; ++fieldIndex_) {
        // Fields past CSV_FIELDS_KEPT are read into one scratch field and overwritten in turn, so
        // fieldCount stays true while their text is dropped.
        CsvField& field = fieldIndex_ < CSV_FIELDS_KEPT ? record.fields[fieldIndex_] : overflow_;
        field.text.clear();
        field.size = 0;
        const FieldEnd end = peek() == '"' ? readQuoted(field, record)
                                           : readUnquoted(field, record);
        ++record.fieldCount;
        if (end != FieldEnd::Comma) break;
    }
    // A record cut short by a failed read must not pass for a whole one.
    return error_ == 0;
}
