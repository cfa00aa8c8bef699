// The accounts of a generated benchmark store: record i (from 0) of a store of any size
// is always the same account, so a store of N records is the first N of one sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "account/account.h"

inline Account generatedAccount(std::size_t i) {
    static constexpr const char* FIRST[] = {"Ann",    "Bob", "Cyril", "Dora",
                                            "Edmund", "Fay", "Gus",   "Hildegard"};
    static constexpr const char* LAST[] = {"Lee", "Okafor", "Marsh", "Quennell-Brown",
                                           "Ng",  "Varga",  "Ito",   "Abernathy"};
    Account ac;
    // Account numbers run 1..N, so the last record holds the number N.
    ac.accountNo = static_cast<std::int32_t>(i + 1);
    std::snprintf(ac.holderName, NAME_FIELD_SIZE, "%s %s %zu", FIRST[i % 8], LAST[(i / 8) % 8],
                  i % 1000);
    // Spread over small, negative and wider-than-six-digit balances.
    const std::uint64_t spread = (static_cast<std::uint64_t>(i) * 2654435761u) % 1500000u;
    ac.balance = static_cast<std::int32_t>(spread) - 250000;
    ac.accountType = i % 3 == 0 ? 'C' : 'S';
    return ac;
}
