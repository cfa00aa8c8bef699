// The rules a name and a type keep to be stored, as the import and the commands check
// what they are given: each gives the reason a text is refused, or nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "longer than 49 bytes (SIZE)" for a name of `size` bytes that leaves no room for its
// terminator.
std::string nameLengthProblem(std::size_t size);
// "holds a control character (0xXX)", with the first.
std::string nameControlProblem(std::string_view name);
// A type is exactly one byte that is not a control character.
std::string typeProblem(std::string_view type);
// The part of it about a type of `size` bytes.
std::string typeSizeProblem(std::size_t size);
