/*
 * Packs each account number and its line into one 64-bit value, so that a single ordered vector
 * serves both checks. Rows are gathered first through add; warn then puts them in order, makes one
 * pass over the store to mark the numbers found there, and only afterwards walks the rows to
 * report. The marks run parallel to the sorted rows, so the order must not change between the two
 * steps.
 */
#include "operations/import_numbers.h"

#include <algorithm>
#include <limits>
#include <string>

#include "account/record_scan.h"

namespace {

constexpr std::uint32_t SIGN_FLIP = 0x80000000U;
constexpr std::uint64_t LINE_MASK = std::numeric_limits<std::uint32_t>::max();

// Numbers sort as signed ones with the sign bit flipped; lines past 2^32 share its last
// value, which only blurs the order of their warnings.
std::uint64_t pack(std::int32_t number, std::uint64_t line) {
    // Unsigned order then matches signed order: -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000.
    const std::uint64_t key = static_cast<std::uint32_t>(number) ^ SIGN_FLIP;
    return key << 32 | std::min(line, LINE_MASK);
}

std::int32_t numberOf(std::uint64_t sighting) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sighting >> 32) ^ SIGN_FLIP);
}

std::uint64_t lineOf(std::uint64_t sighting) { return sighting & LINE_MASK; }

std::string accountNumber(std::int32_t number) {
    return "account number " + std::to_string(number);
}

// Marks the sightings whose number is on a record of the store.
StoreStatus markStoredNumbers(int storeFd, const std::vector<std::uint64_t>& sightings,
                              std::vector<bool>& stored) {
    stored.assign(sightings.size(), false);
    // With no store every mark stays false, so only repeats within the file are reported.
    if (storeFd < 0 || sightings.empty()) return {};
    RecordScanner scan(storeFd);
    const unsigned char* record = nullptr;
    while (scan.next(record)) {
        const std::uint64_t first = pack(decodeAccountNo(record), 0);
        auto at = std::lower_bound(sightings.begin(), sightings.end(), first);
        for (; at != sightings.end() && numberOf(*at) == numberOf(first); ++at) {
            stored[static_cast<std::size_t>(at - sightings.begin())] = true;
        }
    }
    return scan.status();
}

}  // namespace

void ImportNumbers::add(std::int32_t number, std::uint64_t line) {
    const std::uint64_t sighting = pack(number, line);
    if (!sightings_.empty() && sighting >> 32 <= sightings_.back() >> 32) ascending_ = false;
    sightings_.push_back(sighting);
}

StoreStatus ImportNumbers::warn(int storeFd, const Warn& warn) {
    // The usual file, an export, lists each number once in ascending order: no sort.
    if (!ascending_) std::sort(sightings_.begin(), sightings_.end());
    std::vector<bool> stored;
    const StoreStatus status = markStoredNumbers(storeFd, sightings_, stored);
    // A failed scan returns before any warning is given.
    if (!status.ok()) return status;
    std::uint64_t firstLine = 0;
    for (std::size_t i = 0; i < sightings_.size(); ++i) {
        const std::int32_t number = numberOf(sightings_[i]);
        const std::uint64_t line = lineOf(sightings_[i]);
        const bool repeated = i > 0 && numberOf(sightings_[i - 1]) == number;
        if (!repeated) firstLine = line;
        if (stored[i]) warn(line, accountNumber(number) + " is already in the register");
        if (repeated)
            warn(line, accountNumber(number) + " is also on line " + std::to_string(firstLine));
    }
    return {};
}
