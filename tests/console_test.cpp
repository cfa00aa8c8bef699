/*
 * Feeds scripted input to the console functions and checks three things: the result, the text
 * printed, and exactly which input is left unread. Each session swaps the buffers of the global
 * std::cin and std::cout for string buffers and resets the console state on entry and exit, so
 * sessions must not overlap. The table tests open a fresh session per case. The Ask tests then run
 * whole dialogues, where a character taken too many or too few would spoil the next answer.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Points std::cin and std::cout at strings for one console session.
class ConsoleSession {
public:
    // The buffers are swapped while the members are initialised, and rdbuf returns the old one to
    // be kept for the destructor. The reset comes after the swap, so the session starts without
    // state from an earlier one.
    explicit ConsoleSession(const std::string& input)
        : in_(input),
          savedIn_(std::cin.rdbuf(in_.rdbuf())),
          savedOut_(std::cout.rdbuf(out_.rdbuf())) {
        resetConsoleState();
    }
    // The real buffers go back before in_ and out_ are destroyed; otherwise std::cin and std::cout
    // would point at dead buffers.
    ~ConsoleSession() {
        std::cin.rdbuf(savedIn_);
        std::cout.rdbuf(savedOut_);
        resetConsoleState();
    }
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Reads straight from the buffer shared with std::cin, so an end or failure flagged on
    // std::cin does not hide leftover bytes. It consumes what it returns, so a second call gives
    // an empty string.
    std::string pending() {
        return {std::istreambuf_iterator<char>(in_), std::istreambuf_iterator<char>()};
    }
    std::string output() const { return out_.str(); }

private:
    // in_ and out_ must stay declared before the saved pointers: members are initialised in this
    // order, and the pointers' initialisers already use both streams.
    std::istringstream in_;
    std::ostringstream out_;
    std::streambuf* savedIn_;
    std::streambuf* savedOut_;
};

// One byte more than the 49 that fit in the 50-byte fields below beside the closing zero.
const std::string LONG_NAME(50, 'x');

TEST(ReadInteger, TakesTheNumberAndLeavesWhatFollows) {
    struct Case {
        std::string input;
        ReadResult result;
        std::int32_t value;
        std::string pending;
    };
    // A number counts only if white space or the end of input follows it. In "-17xyz" the digits
    // are taken, the result is Unreadable and "xyz" stays. A number out of range is also taken
    // whole: "2147483648" leaves just the line end. White space alone is EndOfInput, not
    // Unreadable.
    const Case cases[] = {
        {"42\n", ReadResult::Ok, 42, "\n"},
        {"  \n\n\t-17 xyz", ReadResult::Ok, -17, " xyz"},
        {"+5 6", ReadResult::Ok, 5, " 6"},
        {"7 100\n", ReadResult::Ok, 7, " 100\n"},
        {"13\r\n", ReadResult::Ok, 13, "\r\n"},
        {"8\t\n", ReadResult::Ok, 8, "\t\n"},
        {"-17xyz\n", ReadResult::Unreadable, 0, "xyz\n"},
        {"5,000\n", ReadResult::Unreadable, 0, ",000\n"},
        {"1.5\n", ReadResult::Unreadable, 0, ".5\n"},
        {"0x10\n", ReadResult::Unreadable, 0, "x10\n"},
        {"5e3", ReadResult::Unreadable, 0, "e3"},
        {"99999999999x\n", ReadResult::Unreadable, 0, "x\n"},
        {"150", ReadResult::Ok, 150, ""},
        {"2147483647\n", ReadResult::Ok, 2147483647, "\n"},
        {"-2147483648\n", ReadResult::Ok, INT32_MIN, "\n"},
        {"-0\n", ReadResult::Ok, 0, "\n"},
        {"0000000000000000000000007\n", ReadResult::Ok, 7, "\n"},
        {"2147483648\n", ReadResult::Unreadable, 0, "\n"},
        {"-2147483649 x\n", ReadResult::Unreadable, 0, " x\n"},
        {"99999999999999999999999\n", ReadResult::Unreadable, 0, "\n"},
        {"abc\n", ReadResult::Unreadable, 0, "abc\n"},
        {"-x\n", ReadResult::Unreadable, 0, "x\n"},
        {"+\n", ReadResult::Unreadable, 0, "\n"},
        {"", ReadResult::EndOfInput, 0, ""},
        {" \n\t ", ReadResult::EndOfInput, 0, ""},
    };
    for (const Case& c : cases) {
        ConsoleSession console(c.input);
        // Starts at 0, the value the table expects for each case that yields no number.
        std::int32_t value = 0;
        EXPECT_EQ(readInteger(value), c.result) << '"' << c.input << '"';
        EXPECT_EQ(value, c.value) << '"' << c.input << '"';
        EXPECT_EQ(console.pending(), c.pending) << '"' << c.input << '"';
    }
}

TEST(ReadCharacter, SkipsWhiteSpaceAndTakesOneCharacter) {
    struct Case {
        std::string input;
        bool ok;
        char ch;
        std::string pending;
    };
    // clang-format off
    const Case cases[] = {
        {"5\n", true, '5', "\n"},
        {"   \n 3\n", true, '3', "\n"},
        {"12\n", true, '1', "2\n"},
        {"x y", true, 'x', " y"},
        {"", false, 0, ""},
        {"\n\n", false, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        ConsoleSession console(c.input);
        char ch = 0;
        EXPECT_EQ(readCharacter(ch), c.ok) << '"' << c.input << '"';
        EXPECT_EQ(ch, c.ch) << '"' << c.input << '"';
        EXPECT_EQ(console.pending(), c.pending) << '"' << c.input << '"';
    }
}

TEST(ReadNameLine, ReadsTheLineUpTo49BytesWithoutControlCharacters) {
    struct Case {
        std::string input;
        NameRead result;
        std::string name;
        std::string pending;
    };
    using namespace std::string_literals;
    // A line counts only once its line feed arrives, so "Ann" at the end of input is EndOfInput. A
    // refused line is still consumed, leaving "next". A control character outranks excess length,
    // as the case of LONG_NAME followed by \x01 shows. One carriage return before the line feed
    // belongs to the line end; a second one is a control character. The s suffix keeps the text
    // after the embedded zero byte.
    const Case cases[] = {
        {"Ann\nrest", NameRead::Ok, "Ann", "rest"},
        {"\nrest", NameRead::Ok, "", "rest"},
        {"  Bo Li \n", NameRead::Ok, "  Bo Li ", ""},
        {std::string(49, 'y') + "\n", NameRead::Ok, std::string(49, 'y'), ""},
        {"Win Name\r\nrest", NameRead::Ok, "Win Name", "rest"},
        {"\r\nrest", NameRead::Ok, "", "rest"},
        {"C1 \xC2\x9B kept\n", NameRead::Ok, "C1 \xC2\x9B kept", ""},
        {LONG_NAME + "\nnext", NameRead::TooLong, "", "next"},
        {"Ab\0cd\nnext"s, NameRead::ControlCharacter, "", "next"},
        {"Esc\x1b[2J\nnext", NameRead::ControlCharacter, "", "next"},
        {"Tab\there\n", NameRead::ControlCharacter, "", ""},
        {"Del\x7f\n", NameRead::ControlCharacter, "", ""},
        {"lone\rreturn\n", NameRead::ControlCharacter, "", ""},
        {"trailing return\r\r\n", NameRead::ControlCharacter, "", ""},
        {LONG_NAME + "\x01\nnext", NameRead::ControlCharacter, "", "next"},
        {"Ann", NameRead::EndOfInput, "", ""},
        {LONG_NAME, NameRead::EndOfInput, "", ""},
    };
    for (const Case& c : cases) {
        ConsoleSession console(c.input);
        char field[50];
        // A filler other than zero makes it visible whether the rest of the field was really
        // cleared.
        std::fill_n(field, 50, '#');
        const NameRead result = readNameLine(field, sizeof field);
        EXPECT_EQ(result, c.result) << '"' << c.input << '"';
        // The field's content is checked for accepted names only; after another result this test
        // expects nothing of it.
        if (result == NameRead::Ok) {
            EXPECT_EQ(std::string(field), c.name);
            EXPECT_EQ(std::string(field, 50), c.name + std::string(50 - c.name.size(), '\0'))
                << "the field is zero-filled after the name";
        }
        EXPECT_EQ(console.pending(), c.pending) << '"' << c.input << '"';
    }
}

TEST(DiscardCharacter, TakesAnyOneCharacterOrOneLineEnd) {
    struct Case {
        std::string input;
        std::string pending;  // after one discard and one wait
    };
    // Both calls must treat CRLF as one character. In "\r\r\nX" the discard takes the first
    // carriage return and the wait takes the CRLF after it, leaving "X". In "ab X" they take one
    // letter each.
    const Case cases[] = {
        {"\n\nX", "X"},   {"\r\n\r\nX", "X"}, {"\r\n\nX", "X"},
        {"ab X", " X"},   {"\r\rX", "X"},  // a carriage return alone is one character
        {"\r\r\nX", "X"},
    };
    for (const Case& c : cases) {
        ConsoleSession console(c.input);
        EXPECT_TRUE(discardCharacter()) << '"' << c.input << '"';
        EXPECT_TRUE(waitForCharacter()) << '"' << c.input << '"';
        EXPECT_EQ(console.pending(), c.pending) << '"' << c.input << '"';
    }
    ConsoleSession console("X");
    EXPECT_TRUE(discardCharacter());
    // The end is noticed by the discard that finds nothing, not by the one that took the last
    // character.
    EXPECT_FALSE(discardCharacter());
    EXPECT_TRUE(inputEnded());
}

TEST(AskInteger, AsksAgainAfterAnUnreadableAnswer) {
    // "abc" and "-" are each refused once, hence two complaints. The " def" after the first brings
    // no complaint of its own, and the empty line is skipped as white space.
    ConsoleSession console("abc def\n\n-\n12\n");
    std::int32_t value = 0;
    EXPECT_TRUE(askInteger("P: ", value));
    EXPECT_EQ(value, 12);
    const std::string again = "\n\t\t\tPlease enter a whole number.P: ";
    EXPECT_EQ(console.output(), "P: " + again + again);
    EXPECT_EQ(console.pending(), "\n");
}

TEST(AskName, AsksAgainForATooLongNameWithoutDroppingAnotherCharacter) {
    // The leading line feed stands for the one a previous answer leaves behind, and askName drops
    // it before the first read. Dropping a character again on the retry would turn "Bo" into "o".
    ConsoleSession console("\n" + LONG_NAME + "\nBo\nrest");
    char field[50];
    EXPECT_TRUE(askName("N: ", field, sizeof field));
    EXPECT_EQ(std::string(field), "Bo");
    EXPECT_EQ(console.output(), "N: \n\t\t\tA name holds at most 49 bytes.N: ");
    EXPECT_EQ(console.pending(), "rest");
}

TEST(AskName, AsksAgainForANameWithAControlCharacter) {
    // The length of 16 is given because construction from a plain literal would stop at the zero
    // byte after "Ab". It must be recounted if the text changes.
    ConsoleSession console(std::string("\nAb\0cd\r\nBo\r\nrest", 16));
    char field[50];
    EXPECT_TRUE(askName("N: ", field, sizeof field));
    EXPECT_EQ(std::string(field), "Bo");
    EXPECT_EQ(console.output(), "N: \n\t\t\tA name cannot hold control characters.N: ");
    EXPECT_EQ(console.pending(), "rest");
}

TEST(EndOfInput, StaysEndedOnceSeen) {
    ConsoleSession console("");
    char ch = 0;
    std::int32_t value = 0;
    // This failed read is what marks the input as ended; the calls after it must report the end
    // too.
    EXPECT_FALSE(readCharacter(ch));
    EXPECT_TRUE(inputEnded());
    EXPECT_EQ(readInteger(value), ReadResult::EndOfInput);
    EXPECT_FALSE(pauseForKey());
}

}  // namespace
