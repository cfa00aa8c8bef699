#include "operations/import/import_numbers.h"

#include <algorithm>
#include <limits>

#include "account/record_scan.h"

namespace {

constexpr std::uint32_t SIGN_FLIP = 0x80000000U;
constexpr std::uint64_t LINE_MASK = std::numeric_limits<std::uint32_t>::max();

std::string accountNumber(std::int32_t number) {
    return "account number " + std::to_string(number);
}

// One row as a number and a line packed to sort as a pair: numbers sort as signed ones
// with the sign bit flipped; lines past 2^32 share its last value, which only blurs the
// order of their warnings.
std::uint64_t pack(std::int32_t number, std::uint64_t line) {
    const std::uint64_t key = static_cast<std::uint32_t>(number) ^ SIGN_FLIP;
    return key << 32 | std::min(line, LINE_MASK);
}

std::int32_t numberOf(std::uint64_t row) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(row >> 32) ^ SIGN_FLIP);
}

std::uint64_t lineOf(std::uint64_t row) { return row & LINE_MASK; }

// The numbers of the store's records that are `imported`, each once, in order.
StoreStatus storedAmong(int storeFd, ScanLock lock,
                        const std::function<bool(std::int32_t)>& imported,
                        std::vector<std::int32_t>& found) {
    if (storeFd < 0) return {};
    RecordScanner scan(storeFd, lock);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        const std::int32_t number = decodeAccountNo(record);
        if (imported(number)) found.push_back(number);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return scan.status();
}

}  // namespace

void ImportNumbers::add(std::int32_t number, std::uint64_t line) {
    if (!runs_.empty()) {
        Run& last = runs_.back();
        const std::int64_t next = std::int64_t{last.first} + last.count;
        if (number <= next - 1) ascending_ = false;
        if (number == next && line == last.line + last.count &&
            last.count < std::numeric_limits<std::uint32_t>::max()) {
            ++last.count;
            return;
        }
    }
    runs_.push_back({number, 1, line});
}

StoreStatus ImportNumbers::warn(int storeFd, ScanLock lock, const Warn& warn) {
    // Numbers that do not ascend are sorted, to find the repeated ones.
    std::vector<std::uint64_t> rows;
    if (!ascending_) {
        for (const Run& run : runs_) {
            for (std::uint32_t i = 0; i < run.count; ++i) {
                rows.push_back(
                    pack(static_cast<std::int32_t>(run.first + std::int64_t{i}), run.line + i));
            }
        }
        std::sort(rows.begin(), rows.end());
    }
    // Ascending runs are in order already: the run that may hold a number is the last
    // one starting at or before it.
    const auto runHolding = [this](std::int32_t number) {
        auto after = std::upper_bound(runs_.begin(), runs_.end(), number,
                                      [](std::int32_t n, const Run& run) { return n < run.first; });
        if (after == runs_.begin()) return runs_.end();
        const auto run = std::prev(after);
        return number < std::int64_t{run->first} + run->count ? run : runs_.end();
    };
    std::vector<std::int32_t> stored;
    const StoreStatus status = storedAmong(
        storeFd, lock,
        [&](std::int32_t number) {
            if (ascending_) return runHolding(number) != runs_.end();
            return std::binary_search(
                rows.begin(), rows.end(), pack(number, 0),
                [](std::uint64_t a, std::uint64_t b) { return a >> 32 < b >> 32; });
        },
        stored);
    if (!status.ok()) return status;
    if (ascending_) {
        // No number is repeated; each stored one is on one row.
        for (const std::int32_t number : stored) {
            const auto run = runHolding(number);
            warn(run->line + static_cast<std::uint64_t>(std::int64_t{number} - run->first),
                 accountNumber(number) + " is already in the register");
        }
        return {};
    }
    std::uint64_t firstLine = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t number = numberOf(rows[i]);
        const std::uint64_t line = lineOf(rows[i]);
        const bool repeated = i > 0 && numberOf(rows[i - 1]) == number;
        if (!repeated) firstLine = line;
        if (std::binary_search(stored.begin(), stored.end(), number)) {
            warn(line, accountNumber(number) + " is already in the register");
        }
        if (repeated) {
            warn(line, accountNumber(number) + " is also on line " + std::to_string(firstLine));
        }
    }
    return {};
}
