// The bytes of the journal's lines as the program writes them. The journal's file work is
// in journal.h; reading a line back and checking its fields is the operations' own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account.h"

// What changed a record: the journal's operation field.
enum class ChangeKind { Open, Deposit, Withdraw, Edit, Close, Import, TransferOut, TransferIn };

// The word the journal writes for `kind`.
const char* changeKindName(ChangeKind kind);

// One record changed by an operation reported as done.
struct JournalChange {
    ChangeKind kind;
    const Account& after;  // the record after the change; for a close, the record removed
    // A deposit's or withdrawal's, or what a transfer moved.
    std::optional<std::int32_t> amount = std::nullopt;
    const Account* before = nullptr;  // an edit's record before it
    // A transfer's other account.
    std::optional<std::int32_t> otherAccount = std::nullopt;
    // The change's memo and value date (YYYY-MM-DD), as given; empty: none.
    std::string_view memo{};
    std::string_view date{};
};

// What a change is told of on the command line, and each of its lines keeps: its memo
// and value date, either empty when not given.
struct ChangeNote {
    std::string memo;
    std::string date;
};

// A name or a type holding a control byte (0x00-0x1F, 0x7F) is written in the journal in
// an escaped form, so that no line holds a bare CR or LF and none reaches a terminal that
// shows the journal: each control byte as \r, \n, \t or \xHH, and a backslash, a comma
// and a quote as \\, \x2C and \x22, the whole in quotes (after the formula guard, when
// the escaped text starts like a formula). A field the program wrote before never looks
// so: it was quoted only when it held a comma, a quote, a CR or an LF, which an escaped
// field never holds, so a reader takes the escapes only in a quoted field free of them.
void appendJournalTextField(std::string& out, std::string_view text);

// The same for a type byte; zero is no type, an empty field.
void appendJournalTypeField(std::string& out, char type);

// Whether a field read from a journal line, in quotes when `quoted`, is in the escaped
// form.
bool isEscapedJournalField(std::string_view field, bool quoted);

// The bytes an escaped field (the formula guard already taken off) was written from;
// nullopt when an escape is not one the program writes.
std::optional<std::string> unescapeJournalText(std::string_view field);

// Appends the change's line after `start`, the time, user and program fields with the
// comma that ends them, as one change's lines all share: every field of the journal's
// header, the other account, the memo and the date last.
void appendJournalLine(std::string& out, std::string_view start, const JournalChange& change);
