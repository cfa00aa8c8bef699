// Control characters, which no name may hold: a terminal takes them for commands.
#pragma once

// A byte 0x00-0x1F or 0x7F, as a character of the input (0-255).
constexpr bool isControlByte(int c) { return (c >= 0 && c < 0x20) || c == 0x7F; }
