// Control characters in names. A name typed at the console may not hold one; a name
// read from the store may (written by another program, or before names were checked),
// and a terminal takes such bytes for commands: an escape sequence can move the cursor
// and redraw other rows of the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A byte 0x00-0x1F or 0x7F, as a character of the input stream (0-255).
constexpr bool isControlByte(int c) { return (c >= 0 && c < 0x20) || c == 0x7F; }

// Whether `text` holds a control byte or a UTF-8 encoded C1 control (C2 80 to C2 9F):
// anything copyShowable would replace.
bool holdsControlCharacter(std::string_view text);

// Copies `text` to `out` with each control byte, and each UTF-8 encoded C1 control,
// replaced by one '?', as ls shows file names on a terminal. Writes at most text.size()
// bytes and returns the end of what it wrote.
char* copyShowable(char* out, std::string_view text);

// The first control byte of `text`, if it holds one.
std::optional<unsigned char> firstControlByte(std::string_view text);

// `byte` as a message names it: "0x1B".
std::string hexByte(unsigned char byte);

// A file name as a message shows it, so that a line feed cannot split the message and no
// escape sequence reaches the terminal: as it is when it holds neither a control
// character nor a byte outside valid UTF-8; otherwise quoted as GNU tools quote such a
// name, and as a shell reads it back: in apostrophes, each such byte written as
// $'\n' (a line feed), $'\r', $'\t' or $'\NNN' (octal), and an apostrophe as \'.
// "a<LF>b" is shown as 'a'$'\n''b'.
std::string quotedName(std::string_view name);
