/*
 * Makes the first three fields of a journal line, parses whole lines back into a JournalLine and
 * words account states for messages. parseJournalLine splits the CSV text, settles which layout
 * the field count means, then passes the same field vectors to the read helpers. They run in a
 * fixed order, since later ones use the operation and the account state that earlier steps stored.
 * The first failure ends the parse with its reason in `why`. Text fields have their formula guard
 * and escapes undone before their size or content is judged.
 */
#include "operations/journal_line.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "account/csv_text.h"
#include "console/control_characters.h"
#include "console/display_width.h"
#include "console/program_identity.h"
#include "operations/account_fields.h"

namespace {

// Gives the reason and the false result in one expression, so a check can be written
// `field.empty() || fail(...)`, where the reason is set only if the check does not hold.
bool fail(std::string& why, const char* what) {
    why = what;
    return false;
}

// The operations a line may name when read back, compared by exact spelling through
// changeKindName. A kind left out of this list makes its lines fail as unknown.
constexpr ChangeKind OPERATIONS[] = {
    ChangeKind::Open,  ChangeKind::Deposit, ChangeKind::Withdraw,    ChangeKind::Edit,
    ChangeKind::Close, ChangeKind::Import,  ChangeKind::TransferOut, ChangeKind::TransferIn};

// The login name of the effective user, or its number when it has none.
std::string effectiveUser() {
    const uid_t uid = ::geteuid();
    // The entry lies in storage that a later getpwuid call may overwrite, so the name is returned
    // as a string of its own, not as a pointer.
    const passwd* entry = ::getpwuid(uid);
    if (entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != '\0') {
        return entry->pw_name;
    }
    return std::to_string(uid);
}

std::string timeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // One char more than the text, for the NUL that strftime adds; a time looks like
    // 2024-05-01T09:30:00Z.
    char text[JOURNAL_TIME_SIZE + 1];
    (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A number in 32 signed bits as the program writes one: a minus sign or none, then
// digits without a leading zero. Anything else in a journal is another program's.
std::optional<std::int32_t> parseCanonicalInt32(std::string_view text) {
    std::int32_t value = 0;
    const char* const end = text.data() + text.size();
    // from_chars stops at the first character it cannot use, so "12x" is caught by ptr != end, and
    // 2147483648 is caught by the range error. The test below also turns away "007" and "-0",
    // while a lone "0" passes.
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || ptr != end) return std::nullopt;
    // The program writes no plus sign and no leading zeros.
    if (text.front() == '+' || (text.size() > 1 && text[text.front() == '-' ? 1 : 0] == '0')) {
        return std::nullopt;
    }
    return value;
}

// A text field's bytes as they were stored: the formula guard taken off, and the escapes
// of a field in the escaped form undone (see appendJournalTextField). nullopt for an
// escape the program never writes.
std::optional<std::string> readTextField(std::string_view field, bool quoted) {
    const std::string_view text = undoFormulaGuard(field);
    // The escaped form is judged on the field as it was read, guard included, while the unescaping
    // works on the text with the guard taken off.
    if (!isEscapedJournalField(field, quoted)) return std::string(text);
    return unescapeJournalText(text);
}

// A name field into the record's name, as the stored bytes were; `which` names the field
// in the reason.
bool readNameField(std::string_view field, bool quoted, Account& ac, std::string& why,
                   const std::string& which = "name") {
    const std::optional<std::string> name = readTextField(field, quoted);
    if (!name) {
        why = "an escape in the " + which + " is not one the program writes";
        return false;
    }
    // This bound keeps the copy below inside holderName. A name of exactly NAME_FIELD_SIZE bytes
    // passes and fills the field with no zero after it.
    if (name->size() > NAME_FIELD_SIZE || name->find('\0') != std::string::npos) {
        why = "the " + which + " is longer than a record's";
        return false;
    }
    // The whole field is cleared first because `ac` may already hold a name: for an edit it starts
    // as a copy of the new state, and an old name "Al" written over "Alice" would otherwise leave
    // "ice" behind.
    std::memset(ac.holderName, 0, NAME_FIELD_SIZE);
    std::memcpy(ac.holderName, name->data(), name->size());
    return true;
}

// The limit of one byte applies to the decoded text, so a guarded or escaped field may be longer
// than that. An empty field becomes the zero type byte.
bool readTypeField(std::string_view field, bool quoted, Account& ac, std::string& why,
                   const std::string& which = "type") {
    const std::optional<std::string> type = readTextField(field, quoted);
    if (!type) {
        why = "an escape in the " + which + " is not one the program writes";
        return false;
    }
    if (type->size() > 1) {
        why = "the " + which + " is more than one byte";
        return false;
    }
    ac.accountType = type->empty() ? '\0' : type->front();
    return true;
}

bool isKnownOperation(std::string_view text) {
    return std::ranges::any_of(OPERATIONS,
                               [text](ChangeKind known) { return text == changeKindName(known); });
}

}  // namespace

// Ends with a comma so that the change's own fields can follow directly. Lines that share one
// start also share its time.
std::string journalLineStart() {
    std::string start = timeNow();
    start.push_back(',');
    appendTextField(start, effectiveUser());
    start.push_back(',');
    appendTextField(start, PROGRAM_NAME);
    start.push_back(',');
    return start;
}

// Builds a new start on each call, then leaves the rest of the line to the overload that takes
// one.
void appendJournalLine(std::string& out, const JournalChange& change) {
    appendJournalLine(out, journalLineStart(), change);
}

bool isTransfer(std::string_view operation) {
    return operation == TRANSFER_OUT || operation == TRANSFER_IN;
}

// Prints nothing when the status is ok. The journal's name goes before the reason only for
// JOURNAL_IS_STORE.
void sayIfNotJournaled(const StoreStatus& status, std::string_view journal) {
    if (status.ok()) return;
    std::cout << "\n\t\t\tThe change is not in the journal: ";
    if (status.error == JOURNAL_IS_STORE) std::cout << quotedName(journal) << ' ';
    std::cout << status.reason();
}

namespace {

using Fields = std::vector<std::string>;
using Quoted = std::vector<bool>;

// The amount of a deposit, a withdrawal or a transfer; none on any other line.
bool readAmount(const Fields& fields, bool transfer, JournalLine& line, std::string& why) {
    // Needs line.operation to be set already. Only a transfer has a lower limit of 1 here; the
    // sign of a deposit or withdrawal is not judged.
    const bool transaction = transfer || line.operation == "deposit" ||
                             line.operation == "withdraw";
    if (!transaction) {
        return fields[8].empty() ||
               fail(why, "an amount on a line that is no deposit or withdrawal");
    }
    line.amount = parseCanonicalInt32(fields[8]);
    if (!line.amount) return fail(why, "the amount is not a 32-bit whole number");
    if (transfer && *line.amount < 1) return fail(why, "a transfer's amount is below 1");
    return true;
}

// An edit's old name, type and balance; none on any other line.
bool readOldValues(const Fields& fields, const Quoted& quoted, JournalLine& line,
                   std::string& why) {
    if (line.operation != "edit") {
        return (fields[9].empty() && fields[10].empty() && fields[11].empty()) ||
               fail(why, "old values on a line that is no edit");
    }
    // Starting from the new state carries over the account number, for which an edit has no old
    // field; the three old values then replace the rest. This is why line.after must be complete
    // before this runs.
    Account before = line.after;
    const auto oldBalance = parseCanonicalInt32(fields[11]);
    if (!oldBalance) return fail(why, "the old balance is not a 32-bit whole number");
    before.balance = *oldBalance;
    if (!readNameField(fields[9], quoted[9], before, why, "old name")) return false;
    if (!readTypeField(fields[10], quoted[10], before, why, "old type")) return false;
    line.before = before;
    return true;
}

// The memo and the value date of a line of fifteen fields.
bool readNote(const Fields& fields, const Quoted& quoted, JournalLine& line, std::string& why) {
    // Fields 13 and 14 exist only on a full line, so the caller must have checked the count.
    const std::optional<std::string> memo = readTextField(fields[13], quoted[13]);
    if (!memo) return fail(why, "an escape in the memo is not one the program writes");
    // The decoded memo meets the same test as memoProblem gives any other memo, so its byte limit
    // counts stored bytes, not escapes.
    if (!memoProblem(*memo).empty()) return fail(why, "the memo is not one a change takes");
    line.memo = *memo;
    if (!fields[14].empty() && !isJournalDate(fields[14])) {
        return fail(why, "the date is not YYYY-MM-DD");
    }
    line.date = fields[14];
    return true;
}

}  // namespace

bool isJournalDate(std::string_view text) {
    // With the length and both hyphens settled first, the fixed offsets 0, 5 and 8 below stay
    // inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int values[3] = {};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t sizes[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        const std::string_view part = text.substr(starts[i], sizes[i]);
        // from_chars alone would accept "-5" as a month or stop early at "1x", so each part must
        // be all digits before it is converted.
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        std::from_chars(part.data(), part.data() + part.size(), values[i]);
    }
    const int year = values[0];
    const int month = values[1];
    const int day = values[2];
    // The month must be known to lie in 1 to 12 before it indexes DAYS.
    if (month < 1 || month > 12 || day < 1) return false;
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 divides by 4 and not by 100, so 2024-02-29 passes with 28 + 1 days; 1900 divides by 100
    // but not by 400, so 1900-02-29 fails.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string memoProblem(std::string_view memo) {
    // The size is in bytes, not characters, and a memo of exactly MEMO_LIMIT bytes passes.
    if (memo.size() > MEMO_LIMIT) {
        return "longer than " + std::to_string(MEMO_LIMIT) + " bytes (" +
               std::to_string(memo.size()) + ")";
    }
    if (std::string why = nameControlProblem(memo); !why.empty()) return why;
    if (!isValidUtf8(memo)) return "not valid UTF-8";
    return {};
}

bool parseJournalLine(std::string_view text, JournalLine& line, std::string& why) {
    Fields fields;
    Quoted quoted;
    if (!splitCsvRecord(text, fields, &quoted)) return fail(why, "not a CSV line with a CRLF end");
    // A line of the new header has its fifteen fields; one of the old, the twelve it
    // names, and a transfer's one more.
    const bool transfer = fields.size() > 3 && isTransfer(fields[3]);
    // Together with the next test this makes the fixed indexes safe: 0 to 11 are there on any
    // accepted line, 12 on a transfer or a full line, 13 and 14 on a full line only.
    const bool full = fields.size() == JOURNAL_FIELD_COUNT;
    if (!full && fields.size() != (transfer ? OLD_TRANSFER_FIELD_COUNT : OLD_JOURNAL_FIELD_COUNT)) {
        return fail(why, transfer ? "not 13 or 15 fields" : "not 12 or 15 fields");
    }
    // Callers may reuse one JournalLine for many lines, so values such as an earlier amount or
    // memo are dropped here. A failure further down leaves it partly filled.
    line = JournalLine{};
    line.time = fields[0];
    line.user = fields[1];
    line.program = fields[2];
    line.operation = fields[3];
    if (!isJournalTime(line.time)) return fail(why, "the time is not YYYY-MM-DDTHH:MM:SSZ");
    if (!isKnownOperation(line.operation)) return fail(why, "the operation is unknown");
    const auto number = parseCanonicalInt32(fields[4]);
    const auto balance = parseCanonicalInt32(fields[7]);
    if (!number) return fail(why, "the account number is not a 32-bit whole number");
    if (!balance) return fail(why, "the balance is not a 32-bit whole number");
    line.after.accountNo = *number;
    line.after.balance = *balance;
    if (!readNameField(fields[5], quoted[5], line.after, why)) return false;
    if (!readTypeField(fields[6], quoted[6], line.after, why)) return false;
    // Must follow the name, type and balance above, because an edit's old state is built from
    // line.after.
    if (!readAmount(fields, transfer, line, why) || !readOldValues(fields, quoted, line, why)) {
        return false;
    }
    if (transfer) {
        line.otherAccount = parseCanonicalInt32(fields[12]);
        if (!line.otherAccount) return fail(why, "the other account is not a 32-bit whole number");
    } else if (full && !fields[12].empty()) {
        return fail(why, "the other account given on a line that is no transfer");
    }
    // A line of the old layout has no note fields and keeps its memo and date empty.
    return !full || readNote(fields, quoted, line, why);
}

std::optional<std::int32_t> quickAccountNumber(std::string_view text) {
    // A quoted field may hold commas of its own, which would throw off the count below.
    if (text.find('"') != std::string_view::npos) return std::nullopt;
    std::size_t at = 0;
    // Skips four commas to reach the fifth field: "T,U,P,deposit,42,Ann" gives 42. The other
    // fields are not checked, so a result does not mean that the line is well formed.
    for (int comma = 0; comma < 4; ++comma) {
        at = text.find(',', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    const std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) return std::nullopt;
    return parseCanonicalInt32(text.substr(at, end - at));
}

std::string printable(std::string_view text) {
    // Sized for the whole input, then cut to what was written, so copyShowable must not write more
    // bytes than it is given.
    std::string shown(text.size(), '\0');
    shown.resize(static_cast<std::size_t>(copyShowable(shown.data(), text) - shown.data()));
    return shown;
}

std::string printableName(const Account& ac) {
    return printable(std::string_view(ac.holderName, ac.holderNameLength()));
}

std::string printableType(const Account& ac) {
    return ac.accountType == '\0' ? std::string("none")
                                  : printable(std::string_view(&ac.accountType, 1));
}

// For a name Ann, type S and balance 250 the text is 'Ann', type S, balance 250.
std::string describeState(const Account& ac) {
    // Appended piece by piece: GCC 12 warns falsely about a literal + a temporary string.
    std::string text = "'";
    text.append(printableName(ac));
    text.append("', type ");
    text.append(printableType(ac));
    text.append(", balance ");
    text.append(std::to_string(ac.balance));
    return text;
}
