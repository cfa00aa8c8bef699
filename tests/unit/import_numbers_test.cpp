// The import's warnings about account numbers: those already on a record of the
// register and those an earlier row of the file had, told by line, in the order of the
// numbers and then of the lines, whether or not the file's numbers ascend.
#include "operations/import/import_numbers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "account/record_format.h"
#include "tests/unit/byte_file.h"

namespace {

constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

struct Row {
    std::int32_t number;
    std::uint64_t line;
};

// A register of records with these numbers, and the first bytes of one more cut short.
std::string storeBytes(const std::vector<std::int32_t>& numbers, std::optional<std::int32_t> torn) {
    std::string bytes;
    const auto put = [&bytes](std::int32_t number, std::size_t size) {
        Account ac;
        ac.accountNo = number;
        ac.accountType = 'S';
        const RecordBytes record = encodeNewRecord(ac);
        bytes.append(reinterpret_cast<const char*>(record.data()), size);
    };
    for (const std::int32_t number : numbers) put(number, RECORD_SIZE);
    if (torn) put(*torn, RECORD_SIZE / 2);
    return bytes;
}

// "line N: what" for each warning, with the status of the look at the store.
std::vector<std::string> warnings(const std::vector<Row>& rows, int storeFd, StoreStatus& status) {
    ImportNumbers numbers;
    for (const Row& row : rows) numbers.add(row.number, row.line);
    std::vector<std::string> said;
    status = numbers.warn(storeFd, ScanLock::Held,
                          [&](std::uint64_t line, const std::string& what) {
                              said.push_back("line " + std::to_string(line) + ": " + what);
                          });
    return said;
}

std::string inRegister(std::uint64_t line, std::int32_t number) {
    return "line " + std::to_string(line) + ": account number " + std::to_string(number) +
           " is already in the register";
}

std::string repeated(std::uint64_t line, std::int32_t number, std::uint64_t first) {
    return "line " + std::to_string(line) + ": account number " + std::to_string(number) +
           " is also on line " + std::to_string(first);
}

TEST(ImportNumbers, WarnsOfNumbersInTheRegisterAndRepeatedInTheFile) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::optional<std::vector<std::int32_t>> stored;  // nullopt: no register yet
        std::vector<std::string> warnings;
        std::optional<std::int32_t> tornRecord = std::nullopt;
    };
    const Case cases[] = {
        {"no rows", {}, std::vector<std::int32_t>{1, 2}, {}},
        {"numbers counting up, no register", {{1, 2}, {2, 3}, {3, 4}}, std::nullopt, {}},
        {"numbers counting up, none stored", {{1, 2}, {2, 3}, {3, 4}}, {{4, 0, -1}}, {}},
        {"numbers counting up, two stored",
         {{1, 2}, {2, 3}, {3, 4}, {4, 5}},
         {{4, 9, 2}},
         {inRegister(3, 2), inRegister(5, 4)}},
        {"a number stored twice is told once", {{5, 2}}, {{5, 5}}, {inRegister(2, 5)}},
        {"a run broken by a line that was not imported",
         {{1, 2}, {2, 4}, {3, 5}},
         {{3, 1}},
         {inRegister(2, 1), inRegister(5, 3)}},
        {"ascending with gaps in the numbers",
         {{10, 2}, {20, 3}, {21, 4}, {40, 5}},
         {{21, 40, 30, 11}},
         {inRegister(4, 21), inRegister(5, 40)}},
        {"the extremes, ascending",
         {{MIN, 2}, {-1, 3}, {0, 4}, {MAX, 5}},
         {{MAX, -1, MIN}},
         {inRegister(2, MIN), inRegister(3, -1), inRegister(5, MAX)}},
        {"a repeated number", {{5, 2}, {7, 3}, {5, 4}}, std::nullopt, {repeated(4, 5, 2)}},
        {"each repeat names the first line",
         {{5, 2}, {5, 3}, {5, 4}},
         std::nullopt,
         {repeated(3, 5, 2), repeated(4, 5, 2)}},
        {"a number back in a run that counts up",
         {{1, 2}, {2, 3}, {3, 4}, {2, 5}},
         std::nullopt,
         {repeated(5, 2, 3)}},
        {"repeated and stored: every row is told",
         {{5, 2}, {5, 3}},
         {{5}},
         {inRegister(2, 5), inRegister(3, 5), repeated(3, 5, 2)}},
        {"descending: told in the numbers' order",
         {{9, 2}, {8, 3}, {7, 4}},
         {{7, 9}},
         {inRegister(4, 7), inRegister(2, 9)}},
        {"negative numbers sort below the others",
         {{0, 2}, {-1, 3}, {MIN, 4}, {-1, 5}, {MAX, 6}},
         {{0, MIN, MAX}},
         {inRegister(4, MIN), repeated(5, -1, 3), inRegister(2, 0), inRegister(6, MAX)}},
        {"a torn record's number is not in the register",
         {{5, 2}, {6, 3}},
         {{6}},
         {inRegister(3, 6)},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ByteFile> store;
        if (c.stored) store.emplace(storeBytes(*c.stored, c.tornRecord));
        StoreStatus status;
        EXPECT_EQ(warnings(c.rows, store ? store->fd() : -1, status), c.warnings);
        EXPECT_TRUE(status.ok()) << status.reason();
    }
}

TEST(ImportNumbers, AFailedReadOfTheRegisterIsReturned) {
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    StoreStatus status;
    EXPECT_EQ(warnings({{1, 2}, {1, 3}}, directory, status), std::vector<std::string>{});
    EXPECT_EQ(status.error, EISDIR);
    ::close(directory);
}

}  // namespace
