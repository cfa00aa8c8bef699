// The CSV reader on its own: RFC 4180 records whose quotes, doubled quotes and line ends
// fall on every side of the reader's block boundary.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/import/csv_reader.h"

namespace {

// The tests place the tricky record by this size. If it stops matching the reader's block, they
// still pass but no longer split a record across two reads.
constexpr std::size_t BLOCK = std::size_t{64} * 1024;

// Three parallel vectors: one index gives a record's kept fields, its starting line and its fault.
struct Read {
    std::vector<std::vector<std::string>> records;
    std::vector<std::uint64_t> lines;
    std::vector<CsvFault> faults;
};

Read readAll(const std::string& text) {
    const int fd = ::memfd_create("csv", MFD_CLOEXEC);
    // ASSERT_GE would not compile here, since it returns no value from a function that must return
    // one.
    EXPECT_GE(fd, 0);
    // Writing leaves the file offset at the end, so it is set back to the start before the reader
    // gets the descriptor.
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd, 0, SEEK_SET);
    Read read;
    CsvReader reader(fd);
    CsvRecord record;
    while (reader.next(record)) {
        std::vector<std::string> fields;
        // The count may exceed the fields stored, so both bounds are needed: ten fields on a line
        // come back as eight.
        for (std::size_t i = 0; i < record.fieldCount && i < CSV_FIELDS_KEPT; ++i) {
            fields.push_back(record.fields[i].text);
        }
        read.records.push_back(fields);
        read.lines.push_back(record.line);
        read.faults.push_back(record.fault);
    }
    // The loop ends whenever next gives false; this makes sure that meant the end of the text and
    // not a failed read.
    EXPECT_EQ(reader.error(), 0);
    ::close(fd);
    return read;
}

TEST(CsvReader, QuotesAndLineEndsAcrossTheBlockBoundary) {
    const std::string tricky = "7,\"a\"\"b,\r\nc\",S,\"\"\r\n8,x,y,z\n";
    for (std::size_t shift = 0; shift < 24; ++shift) {
        // The record starts at BLOCK - 16 + shift: at shift 0 the boundary parts the two quotes of
        // its empty field, at 16 it lies just before the 7, at 17 inside the preceding CRLF.
        SCOPED_TRACE(shift);
        // Short lines before it put the tricky record just before the boundary, then on it.
        const std::size_t before = BLOCK - 16 + shift;
        std::string first;
        std::size_t lines = 1;
        // Each line takes 40 bytes, and lines already counts the q line to come. At shift 0, 1637
        // lines fill 65480 of 65520 bytes, leaving 38 q's and a CRLF; a remainder of 11 to 50
        // keeps that field within the length limit.
        for (; before - first.size() > 50; ++lines) first += std::string(38, 'p') + "\r\n";
        const std::size_t last = before - first.size() - 2;
        first += std::string(last, 'q') + "\r\n";
        const Read read = readAll(first + tricky);
        ASSERT_EQ(read.records.size(), lines + 2);
        EXPECT_EQ(read.records[lines - 1][0].size(), last);
        EXPECT_EQ(read.records[lines], (std::vector<std::string>{"7", "a\"b,\r\nc", "S", ""}));
        EXPECT_EQ(read.records[lines + 1], (std::vector<std::string>{"8", "x", "y", "z"}));
        EXPECT_EQ(read.lines[lines], lines + 1);
        // The quoted CRLF makes the tricky record span two lines, so the next starts two further
        // on.
        EXPECT_EQ(read.lines[lines + 1], lines + 3);
        EXPECT_EQ(read.faults, std::vector<CsvFault>(lines + 2, CsvFault::None));
    }
}

TEST(CsvReader, EndsAndFaults) {
    const struct {
        std::string text;
        // Faulty records keep what was read: an overlong field is cut at 51 characters, one more
        // than the longest accepted.
        std::vector<std::vector<std::string>> records;
        CsvFault fault;  // of the last record
    } cases[] = {
        {"", {}, CsvFault::None},
        {"a", {{"a"}}, CsvFault::None},
        {"a,\n", {{"a", ""}}, CsvFault::None},
        // One empty line at the very end is no record; one before it is.
        {"a\n\n", {{"a"}}, CsvFault::None},
        {"a\r\n\r\n", {{"a"}}, CsvFault::None},
        {"\n\n", {{""}}, CsvFault::None},
        {"a\n\"\"\n", {{"a"}, {""}}, CsvFault::None},
        {"a\rb,c\r\n", {{"a\rb", "c"}}, CsvFault::None},
        {"\"a\"\r", {{"a\r"}}, CsvFault::TextAfterQuote},
        {"a\"b,c", {{"a\"b", "c"}}, CsvFault::StrayQuote},
        {"\"a\"b,c", {{"ab", "c"}}, CsvFault::TextAfterQuote},
        {"x\n\"open,\nrest", {{"x"}, {"open,\nrest"}}, CsvFault::UnclosedQuote},
        {"1,2,3,4,5,6,7,8\n", {{"1", "2", "3", "4", "5", "6", "7", "8"}}, CsvFault::None},
        // Past the bounds the reading stops: nothing after the record is read.
        {"1,2,3,4,5,6,7,8,9,10\nnext\n",
         {{"1", "2", "3", "4", "5", "6", "7", "8"}},
         CsvFault::TooManyFields},
        {std::string(50, 'a') + "\n\"" + std::string(48, 'b') + "\"\"\"\n",
         {{std::string(50, 'a')}, {std::string(48, 'b') + "\""}},
         CsvFault::None},
        {"x," + std::string(51, 'a') + ",y\nnext\n",
         {{"x", std::string(51, 'a')}},
         CsvFault::FieldTooLong},
        {"x,\"" + std::string(100000, '\n') + "\"\nnext\n",
         {{"x", std::string(51, '\n')}},
         CsvFault::FieldTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Read read = readAll(c.text);
        EXPECT_EQ(read.records, c.records);
        // Empty text yields no records, and back() on an empty vector is undefined.
        EXPECT_EQ(read.faults.empty() ? CsvFault::None : read.faults.back(), c.fault);
    }
}

}  // namespace
