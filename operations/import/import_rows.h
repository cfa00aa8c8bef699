// The checks on the rows of a CSV file that is imported into the register. The rules
// are the menu's: whole numbers in 32 bits with nothing after the digits, a name of at
// most NAME_FIELD_SIZE - 1 bytes with no control character, a type of one byte that is
// no control character, raised to upper case as the form raises it.
#pragma once

#include <string>
#include <vector>

#include "account/account.h"
#include "operations/import/csv_reader.h"

// One thing wrong with a row: the column (or "header", "row"; null for the file as a
// whole) and what is wrong.
struct RowProblem {
    const char* field;
    std::string what;
};

// Adds the problem with the first record of the file, when it is not the header (its
// names taken in any ASCII case).
// `record` is null when the file is empty.
void checkHeader(const CsvRecord* record, std::vector<RowProblem>& problems);

// Reads a row of data into `ac`, adding every problem with it; `ac` holds the account
// only when it adds none.
void readAccountRow(const CsvRecord& row, Account& ac, std::vector<RowProblem>& problems);
