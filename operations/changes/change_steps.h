// The steps of the changes that the menu's jobs and the commands share: finding the record,
// checking the change against it, and committing it with its journal lines. None of them
// prints anything: each says how it went, and the menu and the commands tell it their own
// way. Every step here expects the store open on `storeFd` to be locked as it says.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "account/account.h"
#include "account/journal_lines.h"
#include "account/record_format.h"
#include "account/store.h"

// The first record numbered `n` in the store, and where it is.
struct FoundRecord {
    RecordBytes bytes{};
    off_t offset = 0;
};

// Finds the first record numbered `n` in the store open on `storeFd`, under a lock the
// caller holds. False when there is none (an ok `status`) or the store could not be read.
bool findFirstNumbered(int storeFd, std::int32_t n, FoundRecord& found, StoreStatus& status);

// Why a deposit or a withdrawal is refused, checked against the balance as it is now.
enum class BalanceRefusal {
    None,
    OutOfRange,    // the balance after it would not fit in 32 signed bits
    Insufficient,  // a withdrawal larger than the balance
};

// Adds `amount` to the balance of `record`, or leaves it as it is and says why not. Only the
// balance is re-encoded: the gap bytes stay as they are.
BalanceRefusal creditRecord(RecordBytes& record, std::int32_t amount);
// Takes `amount` from it: the overdraft rule first, then the range.
BalanceRefusal debitRecord(RecordBytes& record, std::int32_t amount);

// The journal line of one rewritten record: a deposit's or withdrawal's carries its amount,
// an edit's the record as it was.
struct RecordRewrite {
    ChangeKind kind;  // Deposit, Withdraw or Edit
    std::optional<std::int32_t> amount = std::nullopt;
    ChangeNote note = {};
};

// Commits `updated` over the record `current` names, under the store's exclusive lock and
// a DeferredSignals the caller holds until its message is out: prepares the journal, makes
// the line, writes and syncs the record (its commit point; on a failure the old bytes go
// back) and appends the line. A failure before the commit is returned and leaves the record
// as it was; once it succeeded, `journaled` says whether the line reached the journal.
StoreStatus rewriteJournaled(int storeFd, const FoundRecord& current, const RecordBytes& updated,
                             const RecordRewrite& rewrite, JournalAppender& journal,
                             StoreStatus& journaled);

// The record a new account is stored as, its journal line made in `journal` already, so
// that nothing after the append needs memory. The journal shows the record as stored.
RecordBytes newRecordJournaled(const Account& ac, JournalAppender& journal,
                               const ChangeNote& note = {});

// How a close of the first record numbered `n` went.
enum class CloseOutcome {
    NotFound,      // no record has the number: nothing changed
    Failed,        // refused or failed before the rename: the register is as it was
    NotConfirmed,  // renamed in, but the directory sync failed: no journal line written
    Done,          // renamed in and synced; `journaled` says how the journal went
};

// What a close holds from its scan until its message is out: the directory it syncs, the
// journal, and the scratch file that becomes the new store, whose lock and hold on the
// signals last as long as this does. Declared after the store, so it goes first.
struct Closing {
    StoreLocation where;
    StoreFile directory;
    JournalAppender journal;
    std::optional<ScratchFile> scratch;
    Account closed;  // the first record with the number, as it was
    // Called with each record that goes, before the rename: what the caller tells of them
    // is made then, since nothing after the rename may need memory.
    std::function<void(const Account& removed)> onRemoved;
    ChangeNote note;        // the memo and date of every line of the close
    StoreStatus status;     // why it failed or is not confirmed
    StoreStatus journaled;  // once done: how its journal lines went
};

// Removes every record numbered `n` from the store open on `storeFd`, locked exclusively
// (StoreAccess::Replace), by building the register without them in a scratch file and
// renaming it over the store; then syncs the directory and journals each record that went.
// The store stays open and locked: the caller closes it before it tells of success.
CloseOutcome closeNumbered(int storeFd, std::int32_t n, Closing& closing);
