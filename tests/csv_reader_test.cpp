// The CSV reader on its own: RFC 4180 records whose quotes, doubled quotes and line ends
// fall on every side of the reader's block boundary.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/csv_reader.h"

namespace {

constexpr std::size_t BLOCK = std::size_t{64} * 1024;

struct Read {
    std::vector<std::vector<std::string>> records;
    std::vector<std::uint64_t> lines;
    std::vector<CsvFault> faults;
};

Read readAll(const std::string& text) {
    const int fd = ::memfd_create("csv", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd, 0, SEEK_SET);
    Read read;
    CsvReader reader(fd);
    CsvRecord record;
    while (reader.next(record)) {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < record.fieldCount && i < CSV_FIELDS_KEPT; ++i) {
            fields.push_back(record.fields[i].text);
        }
        read.records.push_back(fields);
        read.lines.push_back(record.line);
        read.faults.push_back(record.fault);
    }
    EXPECT_EQ(reader.error(), 0);
    ::close(fd);
    return read;
}

TEST(CsvReader, QuotesAndLineEndsAcrossTheBlockBoundary) {
    const std::string tricky = "7,\"a\"\"b,\r\nc\",S,\"\"\r\n8,x,y,z\n";
    for (std::size_t shift = 0; shift < 24; ++shift) {
        SCOPED_TRACE(shift);
        // One long first record puts the tricky one just before the boundary, then on it.
        const std::string first = std::string(BLOCK - 16 + shift, 'p') + "\r\n";
        const Read read = readAll(first + tricky);
        ASSERT_EQ(read.records.size(), 3U);
        EXPECT_EQ(read.records[0][0].size(), CSV_FIELD_KEPT);
        EXPECT_EQ(read.records[1], (std::vector<std::string>{"7", "a\"b,\r\nc", "S", ""}));
        EXPECT_EQ(read.records[2], (std::vector<std::string>{"8", "x", "y", "z"}));
        EXPECT_EQ(read.lines, (std::vector<std::uint64_t>{1, 2, 4}));
        EXPECT_EQ(read.faults, std::vector<CsvFault>(3, CsvFault::None));
    }
}

TEST(CsvReader, EndsAndFaults) {
    const struct {
        std::string text;
        std::vector<std::vector<std::string>> records;
        CsvFault fault;  // of the last record
    } cases[] = {
        {"", {}, CsvFault::None},
        {"a", {{"a"}}, CsvFault::None},
        {"a,\n", {{"a", ""}}, CsvFault::None},
        {"\n\n", {{""}, {""}}, CsvFault::None},
        {"a\rb,c\r\n", {{"a\rb", "c"}}, CsvFault::None},
        {"\"a\"\r", {{"a\r"}}, CsvFault::TextAfterQuote},
        {"a\"b,c", {{"a\"b", "c"}}, CsvFault::StrayQuote},
        {"\"a\"b,c", {{"ab", "c"}}, CsvFault::TextAfterQuote},
        {"x\n\"open,\nrest", {{"x"}, {"open,\nrest"}}, CsvFault::UnclosedQuote},
        {"1,2,3,4,5,6,7,8,9,10\n", {{"1", "2", "3", "4", "5", "6", "7", "8"}}, CsvFault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Read read = readAll(c.text);
        EXPECT_EQ(read.records, c.records);
        EXPECT_EQ(read.faults.empty() ? CsvFault::None : read.faults.back(), c.fault);
    }
}

}  // namespace
