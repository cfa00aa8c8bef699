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
    // A transfer's other account: written as a thirteenth field, after the twelve the
    // journal's header names, so a journal of today's header takes the lines as they are.
    std::optional<std::int32_t> otherAccount = std::nullopt;
};

// Appends the change's line after `start`, the time, user and program fields with the
// comma that ends them, as one change's lines all share.
void appendJournalLine(std::string& out, std::string_view start, const JournalChange& change);
