#include "account/account.h"

#include <cstring>
#include <iostream>
#include <string_view>

void Account::credit(std::int32_t amount) {
    balance = static_cast<std::int32_t>(static_cast<std::int64_t>(balance) + amount);
}

void Account::debit(std::int32_t amount) {
    balance = static_cast<std::int32_t>(static_cast<std::int64_t>(balance) - amount);
}

std::size_t Account::holderNameLength() const {
    const void* end = std::memchr(holderName, '\0', NAME_FIELD_SIZE);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - holderName)
                          : NAME_FIELD_SIZE;
}

void Account::showDetails() const {
    std::cout << "\n\t\t\tAccount No. : " << accountNo << "\n\t\t\tAccount Holder Name : "
              << std::string_view(holderName, holderNameLength())
              << "\n\t\t\tType of Account : " << accountType
              << "\n\t\t\tBalance amount : " << balance;
}
