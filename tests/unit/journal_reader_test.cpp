// The journal's reader over small files: whole lines up to each CRLF, lines longer than
// its block passed over, the torn piece after the last CRLF, and the end.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "account/journal.h"
#include "tests/unit/byte_file.h"

namespace {

using Step = JournalReader::Step;

// One step as the tests compare it, with the bytes copied into a string of its own, so that it
// does not depend on the view next() filled once the reader has moved on.
struct Given {
    Step step;
    std::string bytes;  // as given; empty for the end and for what is passed over
    std::uint64_t number;
    std::uint64_t length;

    // All four members are compared, so a right line under a wrong number or length still fails.
    bool operator==(const Given&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Given.
// It cuts the bytes at 40, or a failing case of several blocks would fill the output.
void PrintTo(const Given& g, std::ostream* os) {
    // The names are picked by a step's numeric value, so they must stand in the order of the
    // enumerators, and a new enumerator needs its name here.
    constexpr const char* STEPS[] = {"Line", "Long", "Torn", "End"};
    *os << STEPS[static_cast<int>(g.step)] << " #" << g.number << " of " << g.length << ": "
        << testing::PrintToString(g.bytes.size() > 40 ? g.bytes.substr(0, 40) + "..." : g.bytes);
}

// Every step up to and including the end, and a second end after it.
std::vector<Given> readSteps(int fd, StoreStatus& status) {
    JournalReader reader(fd);
    std::vector<Given> steps;
    for (;;) {
        std::string_view bytes;
        const Step step = reader.next(bytes);
        if (step == Step::End) {
            // The end is recorded with fixed zeros, not with what the reader then says of its
            // number and length, so that it equals END.
            steps.push_back({Step::End, "", 0, 0});
            break;
        }
        // The number and the length are asked for after next(), because they describe the step it
        // has just returned.
        steps.push_back({step, std::string(bytes), reader.lineNumber(), reader.lineLength()});
    }
    std::string_view bytes;
    EXPECT_EQ(reader.next(bytes), Step::End) << "the end stays the end";
    // Taken only after the end has been met, so that an error which ended the reading is in it.
    status = reader.status();
    return steps;
}

// Reads a text that must come through without an error. A bad status is only an EXPECT, so the
// steps read so far are still returned and compared.
std::vector<Given> readAll(const std::string& text) {
    const ByteFile file(text);
    StoreStatus status;
    std::vector<Given> steps = readSteps(file.fd(), status);
    EXPECT_TRUE(status.ok()) << status.reason();
    return steps;
}

// The length counts the CRLF: "a\r\n" is 3 bytes long.
Given line(const std::string& bytes, std::uint64_t number) {
    return {Step::Line, bytes, number, bytes.size()};
}
// The bytes of a step passed over are not given, so its length has to be told apart from them.
Given passed(Step step, std::uint64_t number, std::uint64_t length) {
    return {step, "", number, length};
}
Given torn(const std::string& bytes, std::uint64_t number) {
    return {Step::Torn, bytes, number, bytes.size()};
}
const Given END = {Step::End, "", 0, 0};

TEST(JournalReaderSteps, LinesTornTailsAndTheEnd) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Given> steps;
    };
    const Case cases[] = {
        {"an empty journal", "", {END}},
        {"one line", "a,b\r\n", {line("a,b\r\n", 1), END}},
        {"two lines", "a\r\nb\r\n", {line("a\r\n", 1), line("b\r\n", 2), END}},
        {"an empty line", "\r\n\r\n", {line("\r\n", 1), line("\r\n", 2), END}},
        // Only a CRLF ends a line: a line feed or a carriage return alone is in it.
        {"a line feed alone", "a\nb\r\n", {line("a\nb\r\n", 1), END}},
        {"a line feed first", "\n\r\n", {line("\n\r\n", 1), END}},
        {"carriage returns", "a\rb\r\r\n", {line("a\rb\r\r\n", 1), END}},
        {"a line feed after a line", "a\r\n\nb\r\n", {line("a\r\n", 1), line("\nb\r\n", 2), END}},
        // After the last CRLF, what is left is torn.
        {"a torn tail", "a\r\nbc", {line("a\r\n", 1), torn("bc", 2), END}},
        {"a tail torn after its CR", "a\r\nbc\r", {line("a\r\n", 1), torn("bc\r", 2), END}},
        {"only a torn tail", "abc", {torn("abc", 1), END}},
        {"a lone CR", "\r", {torn("\r", 1), END}},
        {"a lone line feed", "\n", {torn("\n", 1), END}},
        {"line feeds without a CR", "a\nb\n", {torn("a\nb\n", 1), END}},
    };
    for (const Case& c : cases) {
        // Names the case in every failure below it, those raised inside readSteps() too.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAll(c.text), c.steps);
    }
}

TEST(JournalReaderSteps, LinesAtAndPastTheBlock) {
    // A line of `size` bytes, its CRLF included.
    const auto ofSize = [](std::size_t size) { return std::string(size - 2, 'x') + "\r\n"; };
    struct Case {
        const char* what;
        std::string text;
        std::vector<Given> steps;
    };
    // The limit counts the CRLF: a line of BLOCK_SIZE bytes is given, one of BLOCK_SIZE + 1 is
    // Long. In that one the CR is the block's last byte and the line feed the next block's first,
    // so the pair must be recognised across the boundary. A torn tail has a limit one byte lower:
    // BLOCK_SIZE - 1 bytes are given, BLOCK_SIZE are not.
    const Case cases[] = {
        {"a line as long as the block",
         ofSize(BLOCK_SIZE) + "b\r\n",
         {line(ofSize(BLOCK_SIZE), 1), line("b\r\n", 2), END}},
        {"a line as long as the block, across its boundary",
         "\r\n" + ofSize(BLOCK_SIZE),
         {line("\r\n", 1), line(ofSize(BLOCK_SIZE), 2), END}},
        {"one byte longer",
         ofSize(BLOCK_SIZE + 1) + "b\r\n",
         {passed(Step::Long, 1, BLOCK_SIZE + 1), line("b\r\n", 2), END}},
        {"its CR the block's last byte",
         ofSize(BLOCK_SIZE + 1),
         {passed(Step::Long, 1, BLOCK_SIZE + 1), END}},
        {"its CRLF all in the next block",
         ofSize(BLOCK_SIZE + 2),
         {passed(Step::Long, 1, BLOCK_SIZE + 2), END}},
        {"three blocks long, between lines",
         "a\r\n" + ofSize(3 * BLOCK_SIZE + 7) + "b\r\n",
         {line("a\r\n", 1), passed(Step::Long, 2, 3 * BLOCK_SIZE + 7), line("b\r\n", 3), END}},
        {"a long line with line feeds alone",
         std::string(BLOCK_SIZE, '\n') + "\r\n",
         {passed(Step::Long, 1, BLOCK_SIZE + 2), END}},
        {"a torn tail a byte short of the block",
         std::string(BLOCK_SIZE - 1, 't'),
         {torn(std::string(BLOCK_SIZE - 1, 't'), 1), END}},
        // A tail that fills the block is passed over: its bytes are not given.
        {"a torn tail as long as the block",
         std::string(BLOCK_SIZE, 't'),
         {passed(Step::Torn, 1, BLOCK_SIZE), END}},
        {"a long torn tail after a line",
         "a\r\n" + std::string(2 * BLOCK_SIZE + 5, 't'),
         {line("a\r\n", 1), passed(Step::Torn, 2, 2 * BLOCK_SIZE + 5), END}},
        {"a long torn tail ending with a CR",
         std::string(BLOCK_SIZE, 't') + "\r",
         {passed(Step::Torn, 1, BLOCK_SIZE + 1), END}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAll(c.text), c.steps);
    }
}

TEST(JournalReaderSteps, LinesAcrossBlockBoundariesComeWhole) {
    // Lines of every length from 3 to 200 bytes, over several blocks.
    std::string text;
    std::vector<Given> steps;
    for (std::uint64_t n = 1; text.size() < 3 * BLOCK_SIZE; ++n) {
        const std::string one = std::to_string(n) + std::string(n % 198 + 1, ',') + "\r\n";
        text += one;
        steps.push_back(line(one, n));
    }
    text += "torn";
    // Here steps holds just the whole lines, so its size plus one is the tail's number. END must
    // be added after this.
    steps.push_back(torn("torn", steps.size() + 1));
    steps.push_back(END);
    EXPECT_EQ(readAll(text), steps);
}

TEST(JournalReaderSteps, AFailedReadIsTheEndWithItsError) {
    // A directory can be opened for reading, but read() on it fails with EISDIR, which gives a
    // read error without any special file.
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    StoreStatus status;
    // Calls readSteps() itself, as readAll() expects a status without an error.
    EXPECT_EQ(readSteps(directory, status), std::vector<Given>{END});
    EXPECT_EQ(status.error, EISDIR);
    ::close(directory);
}

}  // namespace
