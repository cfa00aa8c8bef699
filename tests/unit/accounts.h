// Records for the tables of cases, and their fields as one comparable text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "account/account.h"

inline Account makeAccount(std::int32_t no, std::string_view name, char type,
                           std::int32_t balance) {
    Account ac;
    ac.accountNo = no;
    std::memcpy(ac.holderName, name.data(), std::min(name.size(), NAME_FIELD_SIZE));
    ac.accountType = type;
    ac.balance = balance;
    return ac;
}

// Number, the whole name field (its bytes after the terminator too), type byte and
// balance.
inline std::string fieldsOf(const Account& ac) {
    return std::to_string(ac.accountNo) + "|" + std::string(ac.holderName, NAME_FIELD_SIZE) + "|" +
           std::to_string(static_cast<unsigned char>(ac.accountType)) + "|" +
           std::to_string(ac.balance);
}
