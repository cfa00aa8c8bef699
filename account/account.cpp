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

void Account::showDetails() const {
    std::cout << "\n\t\t\tAccount No. : " << accountNo << "\n\t\t\tAccount Holder Name : "
              << std::string_view(holderName, holderNameLength())
              << "\n\t\t\tType of Account : " << accountType
              << "\n\t\t\tBalance amount : " << balance;
}
