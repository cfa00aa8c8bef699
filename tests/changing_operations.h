// The operations that change the store, each as one scripted session on a small store,
// with the store before and after and the texts that tell how it went.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/program_run.h"

inline const std::string FILE_OPEN_FAILURE = "File could not be open !! Press any Key...";

struct ChangingOperation {
    std::string name;
    std::string input;
    std::optional<std::string> before;  // nullopt: there is no store yet
    std::string after;
    std::string success;
    // Failure texts; each but the open failure is followed by the system's reason.
    std::vector<std::string> failures;
    std::string unconfirmed;  // the new store, not confirmed on disk; may be empty
};

// Open (on a store and with none yet), deposit, withdraw, edit and close. An operation
// that fails before its dialogue leaves the rest of its input to the menu, and the
// inputs are chosen so that what the menu makes of it changes nothing.
std::vector<ChangingOperation> changingOperations();

// Puts the store of `op.before` in place and removes any scratch file and the journal.
void prepare(const ProgramDir& dir, const ChangingOperation& op);

// After a run of `op` from a directory without a journal, which said `words`: a journal
// line is there only for a change the store holds; when the change was reported done
// without the warning that it is not in the journal, the journal replayed over the old
// store gives the store.
void expectJournalKeepsToTheStore(const ProgramDir& dir, const ChangingOperation& op,
                                  const std::string& words);
