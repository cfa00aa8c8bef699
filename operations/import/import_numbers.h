// The account numbers an import brings in, for its warnings about numbers already in
// the register or repeated in the file. They are allowed, as the menu allows them, but
// the user should know.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "account/record_scan.h"
#include "account/store_status.h"

// Rows are kept as runs of consecutive numbers on consecutive lines, so a file whose
// numbers count up one by one, as a register opened in order exports, takes the same
// memory at any length. Rows that break the runs cost up to 16 bytes each, and a file
// whose numbers do not ascend is sorted in 8 bytes a row at the end.
class ImportNumbers {
public:
    void add(std::int32_t number, std::uint64_t line);

    using Warn = std::function<void(std::uint64_t line, const std::string& what)>;
    // Calls `warn` for each row whose number is on a record of the store open on
    // `storeFd` (-1: no store), and for each row whose number an earlier row had, in the
    // order of the numbers and then of the lines. `lock`: how the scan of the store
    // keeps its lock.
    StoreStatus warn(int storeFd, ScanLock lock, const Warn& warn);

private:
    struct Run {
        std::int32_t first;
        std::uint32_t count;
        std::uint64_t line;  // of the first
    };

    std::vector<Run> runs_;
    bool ascending_ = true;  // every number greater than the one before
};
