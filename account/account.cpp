/*
 * Adjusts the balance in 64 bits, so an unfitting result wraps instead of overflowing.
 */
#include "account/account.h"

void Account::credit(std::int32_t amount) {
    balance = static_cast<std::int32_t>(static_cast<std::int64_t>(balance) + amount);
}

void Account::debit(std::int32_t amount) {
    balance = static_cast<std::int32_t>(static_cast<std::int64_t>(balance) - amount);
}
