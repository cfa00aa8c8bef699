#include "console/console.h"

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "console/control_characters.h"
#include "console/number_parse.h"

namespace {

using Traits = std::char_traits<char>;

bool endOfInput = false;
bool outputBroken = false;

// Every read starts here: the prompt must be visible before the program waits.
std::streambuf* input() {
    if (!std::cout.flush()) {
        outputBroken = true;
        endOfInput = true;  // nobody can see a prompt, so nothing more is asked
    }
    return std::cin.rdbuf();
}

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; returns the first other character, still pending, or eof.
int skipSpace(std::streambuf* in) {
    int c = in->sgetc();
    while (c != Traits::eof() && isSpace(c)) c = in->snextc();
    return c;
}

bool ended(int c) {
    if (c != Traits::eof()) return false;
    endOfInput = true;
    return true;
}

// Takes one character; a carriage return right before a line feed is taken with it and
// the two are one line feed.
int takeCharacter(std::streambuf* in) {
    const int c = in->sbumpc();
    if (c == '\r' && in->sgetc() == '\n') return in->sbumpc();
    return c;
}

// Drops everything up to and including the next end of line.
bool discardLine(std::streambuf* in) {
    if (endOfInput) return false;
    for (int c = in->sbumpc(); c != '\n'; c = in->sbumpc()) {
        if (ended(c)) return false;
    }
    return true;
}

bool takeOneCharacter() {
    std::streambuf* in = input();
    return !endOfInput && !ended(takeCharacter(in));
}

}  // namespace

bool outputIsTerminal() {
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void clearScreen() {
    if (outputIsTerminal()) std::cout << "\x1b[H\x1b[2J";
}

bool pauseForKey() { return discardCharacter() && waitForCharacter(); }

bool discardCharacter() { return takeOneCharacter(); }

bool waitForCharacter() { return takeOneCharacter(); }

ReadResult readInteger(std::int32_t& value) {
    std::streambuf* in = input();
    if (endOfInput) return ReadResult::EndOfInput;
    int c = skipSpace(in);
    if (ended(c)) return ReadResult::EndOfInput;

    // Collect the sign and the digits; leading zeros are dropped and a run longer than
    // any 32-bit number is cut short, since either way its value is already decided.
    std::string text;
    if (c == '+' || c == '-') {
        text.push_back(static_cast<char>(c));
        c = in->snextc();
    }
    bool sawDigit = false;
    while (c >= '0' && c <= '9') {
        const bool leadingZero = c == '0' && text.find_first_not_of("+-") == std::string::npos;
        if (!leadingZero && text.size() < 16) text.push_back(static_cast<char>(c));
        sawDigit = true;
        c = in->snextc();
    }
    if (sawDigit && text.find_first_not_of("+-") == std::string::npos) text.push_back('0');
    // "5,000" or "1.5" is no whole number: read as 5 or 1, it would be a wrong amount.
    if (c != Traits::eof() && !isSpace(c)) return ReadResult::Unreadable;

    const auto number = parseSignedInt32(text);
    if (!number) return ReadResult::Unreadable;
    value = *number;
    return ReadResult::Ok;
}

bool readCharacter(char& ch) {
    std::streambuf* in = input();
    if (endOfInput) return false;
    const int c = skipSpace(in);
    if (ended(c)) return false;
    in->sbumpc();
    ch = Traits::to_char_type(c);
    return true;
}

NameRead readNameLine(char* field, std::size_t size) {
    std::streambuf* in = input();
    if (endOfInput) return NameRead::EndOfInput;
    std::memset(field, 0, size);
    std::size_t length = 0;
    bool tooLong = false;
    bool control = false;
    for (int c = takeCharacter(in); c != '\n'; c = takeCharacter(in)) {
        if (ended(c)) return NameRead::EndOfInput;
        // A NUL would end the stored name early; other control bytes would reach the
        // terminal of whoever lists the register.
        if (isControlByte(c)) control = true;
        if (length + 1 < size) {
            field[length++] = Traits::to_char_type(c);
        } else {
            tooLong = true;
        }
    }
    if (control) return NameRead::ControlCharacter;
    return tooLong ? NameRead::TooLong : NameRead::Ok;
}

bool askInteger(const char* prompt, std::int32_t& value) {
    for (;;) {
        std::cout << prompt;
        switch (readInteger(value)) {
        case ReadResult::Ok:
            return true;
        case ReadResult::EndOfInput:
            return false;
        case ReadResult::Unreadable:
            // The rest of the line goes first: input that ends inside it gets no message.
            if (!discardLine(input())) return false;
            std::cout << "\n\t\t\tPlease enter a whole number.";
            break;
        }
    }
}

bool askCharacter(const char* prompt, char& ch) {
    std::cout << prompt;
    return readCharacter(ch);
}

bool askName(const char* prompt, char* field, std::size_t size) {
    std::cout << prompt;
    if (!discardCharacter()) return false;
    for (;;) {
        switch (readNameLine(field, size)) {
        case NameRead::Ok:
            return true;
        case NameRead::EndOfInput:
            return false;
        case NameRead::TooLong:
            // Bytes, not characters: a name in UTF-8 takes two to four bytes for many.
            std::cout << "\n\t\t\tA name holds at most " << size - 1 << " bytes." << prompt;
            break;
        case NameRead::ControlCharacter:
            std::cout << "\n\t\t\tA name cannot hold control characters." << prompt;
            break;
        }
    }
}

bool inputEnded() { return endOfInput; }

bool outputFailed() { return outputBroken; }

void resetConsoleState() {
    endOfInput = false;
    outputBroken = false;
}
