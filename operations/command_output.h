// What the commands share in telling how they went: the checks of the fields a command
// is given, the line of a record, and the result line and warnings of a change, which
// need no memory once the change is made.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.h"
#include "account/decimal_text.h"
#include "account/store.h"
#include "console/exit_status.h"
#include "operations/changes/change_steps.h"
#include "operations/reports/report_output.h"

// "account N", what a command's refusal names.
std::string accountWhat(std::int32_t n);

// Why `name` cannot be a holder's name, as the menu's form refuses it (at most
// NAME_FIELD_SIZE - 1 bytes, no control byte); empty when it can.
std::string nameProblem(std::string_view name);

// Puts `name` and `type`, upper-cased as the form takes it, into `ac`. False, after saying
// why on standard error, when either is refused.
bool takeDetails(std::string_view name, std::string_view type, Account& ac);

// The bytes of one record's line, as show and list write it: the number, the name with
// its control characters shown as '?', the type (likewise) and the balance, separated
// by tabs, and a line feed.
inline constexpr std::size_t ACCOUNT_LINE_ROOM = DECIMAL_ROOM + 1 + NAME_FIELD_SIZE + 1 + 1 + 1 +
                                                 DECIMAL_ROOM + 1;
// Writes the line at `out`, which has ACCOUNT_LINE_ROOM bytes, and returns its end.
char* writeAccountLine(char* out, const Account& ac);
// Appends that line to `out`, as a report's row.
void appendAccountLine(std::string& out, const Account& ac);

// show's report: the row `append` makes of the first record numbered `n`, read as the
// reports read the register; "account N: no such account" when there is none.
ExitStatus reportFirstNumbered(std::int32_t n, AppendRow append);

// "PROGRAM: account N: insufficient balance (balance B, KIND A)", or "balance out of range
// (...)": why a deposit, withdrawal or transfer of `amount` from or into a balance of
// `balance` is refused.
void complainAboutBalance(std::int32_t n, BalanceRefusal refusal, std::int32_t balance,
                          const char* kind, std::int32_t amount);

// The result line of a change, "COMMAND N: balance B" or "transfer F T: balances B C",
// made in place: nothing that tells of a change already made may need memory. A register
// other than account.dat in the current directory is named after it, as given ("deposit
// 7: balance 1100 (shop.dat)"), so a script's log tells which register changed.
// Appends " (NAME)" to a result in `out` when the register is not account.dat here, its
// control characters shown as '?'; allocates nothing when `out` has PATH_MAX + 4 bytes of
// room left.
void appendRegisterName(std::string& out);

class ResultLine {
public:
    ResultLine(std::string_view command, std::int32_t n, std::int32_t balance);
    ResultLine(std::int32_t from, std::int32_t to, std::int32_t fromBalance,
               std::int32_t toBalance);
    std::string_view text() const { return {text_, size_}; }

private:
    // Ends the line after `out`: the register's name where it is given, and a line feed.
    void finish(char* out);

    // The words and numbers, and a name as long as a path the system opens.
    char text_[32 + 4 * DECIMAL_ROOM + PATH_MAX + 4] = {};
    std::size_t size_ = 0;
};

// After a change is made: writes its result line, then says on standard error what did
// not go as it should, each warning saying that the change stands. `journaled`: how its
// journal line went, `journal` the journal's name; `confirmed`: how the sync that makes
// it durable went. Done unless that sync failed: a script that sees another status may
// make the change again, so a journal line or a result line that could not be written is
// a warning alone. Needs no memory, and holds the signals that end the program until it
// exits (DeferredSignals::holdUntilExit): the change is made, and ending as a signal asks
// would tell otherwise.
ExitStatus tellChangeMade(std::string_view result, const StoreStatus& journaled,
                          std::string_view journal, const StoreStatus& confirmed = {});
