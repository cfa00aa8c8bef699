// The account numbers an import brings in, for its warnings about numbers already in
// the register or repeated in the file. They are allowed, as the menu allows them, but
// the user should know. This is the one part of an import whose memory grows with the
// file: eight bytes a row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "account/store_status.h"

class ImportNumbers {
public:
    void add(std::int32_t number, std::uint64_t line);

    using Warn = std::function<void(std::uint64_t line, const std::string& what)>;
    // Calls `warn` for each row whose number is on a record of the store open on
    // `storeFd` (-1: no store), and for each row whose number an earlier row had, by
    // number and then by line.
    StoreStatus warn(int storeFd, const Warn& warn);

private:
    std::vector<std::uint64_t> sightings_;  // number and line, packed to sort as pairs
    bool ascending_ = true;                 // every number greater than the one before
};
