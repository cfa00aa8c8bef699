// The one record type of the register: an account as the operator sees and edits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t RECORD_SIZE = 64;
inline constexpr std::size_t NAME_FIELD_SIZE = 50;

struct Account {
    std::int32_t accountNo = 0;
    // At most NAME_FIELD_SIZE - 1 characters and a zero terminator. A record read from
    // the store may lack the terminator; every reader stops at the end of the field.
    char holderName[NAME_FIELD_SIZE] = {};
    std::int32_t balance = 0;
    char accountType = 0;

    std::int32_t getAccountNo() const { return accountNo; }
    std::int32_t getBalance() const { return balance; }
    char getAccountType() const { return accountType; }

    // No range check: callers decide whether the result fits (see fitsInt32 in
    // console/number_parse.h, which the deposit and the withdrawal ask first).
    void credit(std::int32_t amount);
    void debit(std::int32_t amount);

    // The name up to its terminator, never past the field. Inline: the list asks it
    // once per record.
    std::size_t holderNameLength() const {
        const void* end = std::memchr(holderName, '\0', NAME_FIELD_SIZE);
        return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - holderName)
                              : NAME_FIELD_SIZE;
    }

    // The members that face the console are defined with the operations that use them:
    // showDetails in operations/reports/details_view.cpp, readNewDetails in
    // operations/changes/open_account.cpp, readChangedDetails in
    // operations/changes/update_in_place.cpp and printListRow in
    // operations/reports/list_and_enquiry.cpp. On a terminal, the name is shown with its control
    // characters replaced.
    void showDetails() const;

    // The console forms return false when standard input ended before the form was
    // complete; the record must then not be stored.
    bool readNewDetails();
    bool readChangedDetails();

    // Writes the record's row of the holder list at `out` and returns the end of the
    // row. It may scribble up to LIST_ROW_ROOM bytes from `out`; only the row counts.
    // `forTerminal`: the name's control characters are replaced, as on a terminal.
    char* printListRow(char* out, bool forTerminal) const;
};

inline constexpr std::size_t LIST_ROW_ROOM = 11 + 10 + NAME_FIELD_SIZE + 10 + 1 + 11 + 1;
