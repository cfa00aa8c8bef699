// libFuzzer target: arbitrary bytes as a CSV file to import, through the CSV reader and
// the row checks. Whatever the bytes, nothing may crash, hang or trip a sanitizer, the
// reader keeps its bounds, and a row the checks accept holds an account the menu could
// have stored: a name of at most 49 bytes with no control character, and a type byte
// that is no control character and no lower-case letter.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "account/account.h"
#include "console/control_characters.h"
#include "operations/import/csv_reader.h"
#include "operations/import/import_rows.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkAccepted(const Account& ac) {
    const std::size_t length = ac.holderNameLength();
    require(length < NAME_FIELD_SIZE);
    for (std::size_t i = 0; i < length; ++i) {
        require(!isControlByte(static_cast<unsigned char>(ac.holderName[i])));
    }
    const auto type = static_cast<unsigned char>(ac.accountType);
    require(!isControlByte(type) && std::islower(type) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("csv", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    CsvReader reader(fd);
    CsvRecord record;
    std::vector<RowProblem> problems;
    std::uint64_t lastLine = 0;
    for (bool first = true; reader.next(record); first = false) {
        require(record.fieldCount >= 1 && record.line > lastLine);
        lastLine = record.line;
        for (std::size_t i = 0; i < record.fieldCount && i < CSV_FIELDS_KEPT; ++i) {
            const CsvField& field = record.fields[i];
            require(field.text.size() <= CSV_FIELD_KEPT && field.text.size() <= field.size);
            // Only the field that ends the reading is past the bound.
            require(field.size <= CSV_FIELD_LIMIT ||
                    (record.fault == CsvFault::FieldTooLong && record.faultField == i));
        }
        require(record.fieldCount <= CSV_FIELDS_KEPT);
        problems.clear();
        if (first) {
            checkHeader(&record, problems);
            continue;
        }
        Account ac;
        readAccountRow(record, ac, problems);
        if (problems.empty()) checkAccepted(ac);
    }
    // A record that ends the reading is the last one.
    const bool stopped = record.fault == CsvFault::FieldTooLong ||
                         record.fault == CsvFault::TooManyFields;
    require(!stopped || !reader.next(record));
    require(reader.error() == 0);
    ::close(fd);
    return 0;
}
