// Console conventions: screen clearing, the pause, and the reading primitives that the
// menu loop and the forms share. All reading goes through std::cin, and std::cout is
// flushed before every read so the prompt is on screen while the program waits.
//
// When standard input ends, every primitive reports it and keeps reporting it; the
// caller abandons what it was doing and the menu loop ends the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Points std::cin at a buffer of its own over standard input, in which a read that
// fails (standard input closed, a directory, a terminal that went away) is the end of
// input. Call it after std::ios::sync_with_stdio, which replaces the buffer.
void attachStandardInput();

// Whether standard output is a terminal; asked once.
bool outputIsTerminal();

// Clears a terminal screen; writes nothing when standard output is not a terminal, so a
// piped transcript holds exactly the program's texts.
void clearScreen();

// Drops the pending end of line, then waits for one more character. False: input ended.
bool pauseForKey();

// An end of line is a line feed, or a carriage return right before one (input written
// on Windows): every primitive that takes a line end takes both bytes as one.

enum class ReadResult { Ok, Unreadable, EndOfInput };

// Skips white space, then reads an optionally signed decimal number. The white space or
// end of line after it stays pending, so answers typed ahead on one line are read in
// turn. Unreadable: no digits, outside 32 signed bits, or digits followed by anything
// but white space or the end of input ("5,000", "1.5", "0x10", "5e3").
ReadResult readInteger(std::int32_t& value);
// Skips white space, then takes one character.
bool readCharacter(char& ch);

enum class NameRead { Ok, TooLong, ControlCharacter, EndOfInput };

// Reads the rest of the line into `field`, zero-filled, at most size - 1 bytes. The end
// of line is consumed. A line that is longer, or holds a control byte (0x00-0x1F, 0x7F),
// is refused whole: the rest of it has been dropped. A control byte is the reason given
// when both hold.
NameRead readNameLine(char* field, std::size_t size);
// Takes one character, or one end of line.
bool discardCharacter();
bool waitForCharacter();

// Prompts, forms and messages built on the primitives: an unreadable answer is said to
// be so and the same prompt is shown again.
bool askInteger(const char* prompt, std::int32_t& value);
bool askCharacter(const char* prompt, char& ch);
// Prints the prompt, drops the end of the line that carried the previous answer, then
// reads a name line.
bool askName(const char* prompt, char* field, std::size_t size);

// Whether standard input has ended, or standard output can no longer be written.
bool inputEnded();
bool outputFailed();

// Forgets that input ended, for a new session on other streams (tests and fuzzing run
// many sessions in one process).
void resetConsoleState();
