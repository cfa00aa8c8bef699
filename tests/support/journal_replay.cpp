/*
 * Turns a journal's text into fields and applies them to a store image, giving the bytes the store
 * should hold. replayJournal cuts the starting store into 64-byte records and takes the lines from
 * journalLines. It builds each line's record with storedRecord, then appends it, copies part of it
 * over an existing record or erases by number. Malformed input is reported through gtest
 * expectations, which record a failure and carry on, so the code after each one still has to cope
 * with what it was given.
 */
#include "tests/support/journal_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/program_run.h"

namespace {

const std::string OLD_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";
// The first twelve columns are the old header's, but the CRLF comes later, so neither text is a
// prefix of the other and one starts_with tells them apart.
const std::string NEW_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance,other_account,memo,date\r\n";

// The text a field was written from: a spreadsheet's formula character behind
// apostrophes was given one more.
std::string unguarded(const std::string& field) {
    const std::size_t apostrophes = field.find_first_not_of('\'');
    // Nothing was added to a field with no leading apostrophe, nor to one that is empty or all
    // apostrophes.
    if (apostrophes == 0 || apostrophes == std::string::npos) return field;
    const char first = field[apostrophes];
    const bool formula = first == '=' || first == '+' || first == '-' || first == '@';
    // One apostrophe goes, however many there are: '=1 gives =1, ''=1 gives '=1, and 'abc stays as
    // it is.
    return formula ? field.substr(1) : field;
}

std::int32_t accountNoOf(const std::string& record) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Low byte first, as storedRecord writes it. Without the step through unsigned char, a
        // byte such as 0x80 could be sign-extended and set all the higher bits.
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

std::int32_t number(const std::string& field) {
    return static_cast<std::int32_t>(std::strtoll(field.c_str(), nullptr, 10));
}

}  // namespace

std::vector<JournalFields> journalLines(const std::string& journal) {
    const bool isNew = journal.starts_with(NEW_HEADER);
    const std::string& header = isNew ? NEW_HEADER : OLD_HEADER;
    // A wrong header does not stop the parse; the min below keeps `start` inside a journal shorter
    // than the header.
    EXPECT_EQ(journal.substr(0, header.size()), header);
    std::vector<JournalFields> lines;
    // A line is the bytes up to a CRLF, whatever quotes it holds.
    std::size_t start = std::min(header.size(), journal.size());
    for (std::size_t end; (end = journal.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        // One field exists from the start, so an empty line gives one empty field and a trailing
        // comma gives an empty last one.
        JournalFields fields(1);
        bool quoted = false;
        for (std::size_t at = start; at < end; ++at) {
            const char c = journal[at];
            if (quoted) {
                // A doubled quote inside quotes stands for one: "a""b" gives a"b. The bound on
                // `at` keeps the look-ahead from reading into the CRLF.
                if (c == '"' && at + 1 < end && journal[at + 1] == '"') {
                    fields.back().push_back('"');
                    ++at;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    fields.back().push_back(c);
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else {
                fields.back().push_back(c);
            }
        }
        EXPECT_FALSE(quoted) << "line " << lines.size() + 2 << " ends inside a quoted field";
        lines.push_back(fields);
    }
    EXPECT_EQ(start, journal.size()) << "the journal ends inside a line";
    return lines;
}

std::string replayJournal(const std::string& start, const std::string& journal) {
    std::vector<std::string> records;
    // A tail shorter than 64 bytes is left out of the records and so of the result.
    for (std::size_t at = 0; at + 64 <= start.size(); at += 64) {
        records.push_back(start.substr(at, 64));
    }
    for (const JournalFields& line : journalLines(journal)) {
        // A line has all fifteen fields, or the old header's twelve, a transfer's with the
        // other account as a thirteenth.
        const bool transfer = line.size() > 3 &&
                              (line[3] == "transfer-out" || line[3] == "transfer-in");
        const bool fits = line.size() == 15 || line.size() == (transfer ? 13U : 12U);
        EXPECT_TRUE(fits) << line.size() << " fields";
        // The indexes up to 7 below rely on this check. The replay stops here because later lines
        // would build on a change that was not applied.
        if (!fits) break;
        const std::string& operation = line[3];
        const std::int32_t no = number(line[4]);
        const std::string name = unguarded(line[5]);
        const std::string type = unguarded(line[6]);
        const std::string record = storedRecord(no, name, type.empty() ? '\0' : type[0],
                                                number(line[7]));
        if (operation == "open" || operation == "import") {
            records.push_back(record);
        } else if (operation == "close") {
            std::erase_if(records, [no](const std::string& r) { return accountNoOf(r) == no; });
        } else {
            std::string* first = nullptr;
            for (std::string& r : records) {
                if (accountNoOf(r) == no) {
                    first = &r;
                    break;
                }
            }
            EXPECT_NE(first, nullptr) << operation << " of " << no << ", which is not there";
            // The expectation has already failed the test; this only avoids the null pointer.
            if (first == nullptr) continue;
            // A deposit, a withdrawal or either side of a transfer changes the balance
            // alone; an edit all the fields.
            const std::size_t from = operation == "edit" ? 4 : 56;
            // Copies the bytes from `from` through 60: 57 of them for an edit (name, balance,
            // type), otherwise 5 (the balance at 56 to 59 and the type at 60). The number in bytes
            // 0 to 3 and the tail from 61 stay as the first record had them.
            first->replace(from, 61 - from, record, from, 61 - from);
        }
    }
    std::string store;
    for (const std::string& r : records) store += r;
    return store;
}
