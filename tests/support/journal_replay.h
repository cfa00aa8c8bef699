// Reading the journal back in the tests, independently of the program's own reader.
#pragma once

#include <string>
#include <vector>

using JournalFields = std::vector<std::string>;

// The lines of a journal after its header, each the bytes up to a CRLF, split into fields
// as RFC 4180 reads them. A journal that does not start with the header, ends after its
// last CRLF or has a line that ends inside quotes fails the test.
std::vector<JournalFields> journalLines(const std::string& journal);

// The store that `journal`'s lines make of the store `start`, applied in order: an open
// appends its record, a deposit, withdrawal, edit or either side of a transfer rewrites
// the first record with its number, a close removes every record with its number.
std::string replayJournal(const std::string& start, const std::string& journal);
