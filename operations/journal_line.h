// The journal's lines as the operations write and read them (the file work is in
// account/journal.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account.h"
#include "account/journal_lines.h"
#include "account/store.h"

// The operations of a transfer's two lines: the account paid from and the one paid into.
inline constexpr const char* TRANSFER_OUT = "transfer-out";
inline constexpr const char* TRANSFER_IN = "transfer-in";
// The fields of a transfer's line in a journal of the old header: its twelve and the other
// account.
inline constexpr std::size_t OLD_TRANSFER_FIELD_COUNT = OLD_JOURNAL_FIELD_COUNT + 1;
// The longest memo a change takes, in bytes.
inline constexpr std::size_t MEMO_LIMIT = 200;

// Appends the change's line, with the time now (UTC), the effective user's login name
// (its number when it has none) and the program's name.
void appendJournalLine(std::string& out, const JournalChange& change);

// The time, user and program fields of a change's lines (see account/journal_lines.h), made once:
// for the many lines of one change, such as an import, which looking the user up for
// each line would slow down many times.
std::string journalLineStart();

// After a change's success message: says that the journal, named `journal`, could not be
// written, if so.
void sayIfNotJournaled(const StoreStatus& status, std::string_view journal);

// A journal line read back, its fields checked.
struct JournalLine {
    std::string time;
    std::string user;
    std::string program;
    std::string operation;
    Account after;
    std::optional<std::int32_t> amount;
    std::optional<Account> before;             // an edit's old name, type and balance
    std::optional<std::int32_t> otherAccount;  // a transfer's other account
    std::string memo;                          // empty: none
    std::string date;                          // the value date, YYYY-MM-DD; empty: none
};

// Whether `operation` is one side of a transfer.
bool isTransfer(std::string_view operation);

// What a reader says of a line longer than any the program writes.
inline constexpr const char* LONG_LINE = "longer than any line the program writes";

// Reads one whole line (CRLF included). False with the reason in `why` when it does not
// have the journal's fields, each in its form: the twelve of the old header (thirteen for
// a transfer) or the fifteen of the new one, which a journal of either header may hold.
bool parseJournalLine(std::string_view text, JournalLine& line, std::string& why);

// The account number of a line, read quickly when the line holds no quote; for the
// statement of one account among many. nullopt when that takes the whole parse.
std::optional<std::int32_t> quickAccountNumber(std::string_view text);

// Whether `text` is a day as the journal writes one: YYYY-MM-DD, a real date.
bool isJournalDate(std::string_view text);

// Why `memo` cannot be a change's memo (more than MEMO_LIMIT bytes, not UTF-8, a control
// character); empty when it can.
std::string memoProblem(std::string_view memo);

// Text from a journal line made safe for a terminal: control characters show as '?'.
std::string printable(std::string_view text);

// The record's name and type so made safe; "none" for a type byte of zero.
std::string printableName(const Account& ac);
std::string printableType(const Account& ac);

// A record's state as the check shows it: 'NAME', type T, balance B.
std::string describeState(const Account& ac);
