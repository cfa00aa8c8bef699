// Console conventions: screen clearing, the pause, and the reading primitives that the
// menu loop and the forms share. All reading goes through std::cin, and std::cout is
// flushed before every read so the prompt is on screen while the program waits.
//
// When standard input ends, every primitive reports it and keeps reporting it; the
// caller abandons what it was doing and the menu loop ends the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Clears a terminal screen; writes nothing when standard output is not a terminal, so a
// piped transcript holds exactly the program's texts.
void clearScreen();

// Drops the pending end of line, then waits for one more character. False: input ended.
bool pauseForKey();

enum class ReadResult { Ok, Unreadable, EndOfInput };

// Skips white space, then reads an optionally signed decimal number. The character after
// it stays pending. Unreadable: no digits, or outside 32 signed bits.
ReadResult readInteger(std::int32_t& value);
// Skips white space, then takes one character.
bool readCharacter(char& ch);
// Reads the rest of the line into `field`, zero-filled, at most size - 1 bytes. The end
// of line is consumed. Unreadable: the line is longer; the rest of it has been dropped.
ReadResult readNameLine(char* field, std::size_t size);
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
