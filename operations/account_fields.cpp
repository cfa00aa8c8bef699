/*
 * Each check returns an empty string when the text passes and otherwise a phrase with the reason;
 * a name's length and bytes are checked separately, so a full check of a name takes both calls.
 */
#include "operations/account_fields.h"

#include "account/account.h"
#include "console/control_characters.h"

std::string nameLengthProblem(std::size_t size) {
    // With a limit of 49, size 49 passes and 50 is refused.
    if (size <= NAME_FIELD_SIZE - 1) return {};
    std::string why = "longer than ";
    why += std::to_string(NAME_FIELD_SIZE - 1);
    why += " bytes (";
    why += std::to_string(size);
    why += ')';
    return why;
}

std::string nameControlProblem(std::string_view name) {
    const auto control = firstControlByte(name);
    if (!control) return {};
    return "holds a control character (" + hexByte(*control) + ")";
}

std::string typeSizeProblem(std::size_t size) {
    if (size == 1) return {};
    if (size == 0) return "empty; a type is one byte";
    return std::to_string(size) + " bytes; a type is one byte";
}

std::string typeProblem(std::string_view type) {
    // The size comes first because front() needs a non-empty text.
    if (type.size() != 1) return typeSizeProblem(type.size());
    const auto byte = static_cast<unsigned char>(type.front());
    if (isControlByte(byte)) return "a control character (" + hexByte(byte) + ")";
    return {};
}
