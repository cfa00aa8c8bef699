/*
 * Builds a table of scripted sessions that change a small store, sets up a directory for one of
 * them, and checks afterwards that journal and store agree. The same row serves every step: its
 * old store is written by prepare() and is later the base for the replay. prepare() therefore has
 * to come before the session, since lines from an earlier run would be replayed too.
 */
#include "tests/changing_operations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/journal_replay.h"

namespace {

const std::string R1 = storedRecord(1, "Ann", 'S', 100);
// The deposit row expects 0xAB again beside the new balance, so an update that loses these bytes
// fails.
const std::string R2 = storedRecord(2, "Bob", 'C', 200, 0xAB);
const std::string R3 = storedRecord(3, "Cy", 'S', 300);
// Shares number 2 with Bob: a deposit must change only the first match (200 + 25 = 225, this one
// stays 50), while a close must drop both, leaving R1 + R3.
const std::string R2_DUPLICATE = storedRecord(2, "Dup", 'C', 50);
const std::string SMALL_STORE = R1 + R2 + R3 + R2_DUPLICATE;

const std::string NOT_SAVED = "\n\n\t\t\tRecord not saved: ";

}  // namespace

std::vector<ChangingOperation> changingOperations() {
    // clang-format off
    return {
        {"open", "1\n9\nDee\nS\n40\n\n8\n\n", SMALL_STORE,
         SMALL_STORE + storedRecord(9, "Dee", 'S', 40), "\n\n\t\t\tAccount Created..",
         {"\n\n\t\t\tAccount not saved: "}, ""},
        {"open the first account", "1\n9\nDee\nS\n40\n\n8\n\n", std::nullopt,
         storedRecord(9, "Dee", 'S', 40), "\n\n\t\t\tAccount Created..",
         {"\n\n\t\t\tAccount not saved: "}, ""},
        {"deposit", "2\n2\n25\n\n8\n\n", SMALL_STORE,
         R1 + storedRecord(2, "Bob", 'C', 225, 0xAB) + R3 + R2_DUPLICATE,
         "\n\n\t\t\tRecord Updated", {NOT_SAVED, FILE_OPEN_FAILURE}, ""},
        {"withdraw", "3\n3\n100\n\n8\n\n", SMALL_STORE,
         R1 + R2 + storedRecord(3, "Cy", 'S', 200) + R2_DUPLICATE, "\n\n\t\t\tRecord Updated",
         {NOT_SAVED, FILE_OPEN_FAILURE}, ""},
        {"edit", "7\n3\nCyd\nc\n99\n\n8\n\n", SMALL_STORE,
         R1 + R2 + storedRecord(3, "Cyd", 'C', 99) + R2_DUPLICATE, "\n\n\t\t\tRecord Updated",
         {NOT_SAVED, FILE_OPEN_FAILURE}, ""},
        {"close", "6\n2\n\n8\n\n", SMALL_STORE, R1 + R3, "\n\nRecord Deleted ..",
         {"\n\nRecord not deleted: ", FILE_OPEN_FAILURE},
         "\n\nRecord Deleted, but not confirmed on disk: "},
    };
    // clang-format on
}

void prepare(const ProgramDir& dir, const ChangingOperation& op) {
    std::filesystem::remove(dir.path() / "account.dat");
    std::filesystem::remove(dir.path() / "Temp.dat");
    // Every run makes the journal afresh, so each makes the same calls.
    std::filesystem::remove(dir.path() / "account.log");
    // With no old store the file stays absent, which differs from writing an empty one.
    if (op.before) dir.writeStore(*op.before);
}

void expectJournalKeepsToTheStore(const ProgramDir& dir, const ChangingOperation& op,
                                  const std::string& words) {
    const auto journal = dir.readFile("account.log");
    const auto store = dir.store();
    const bool warned = words.find("The change is not in the journal: ") != std::string::npos;
    // An unconfirmed close does not count as done: its text has a comma after "Deleted", where the
    // success text has a space.
    const bool reportedDone = words.find(op.success) != std::string::npos;
    if (!journal || journal->empty()) {
        EXPECT_TRUE(!reportedDone || warned) << "a change reported done is not in the journal";
        return;
    }
    // A journal can hold text yet no journal line; it is then judged like a missing one, and the
    // store is not compared.
    const bool hasLines = !journalLines(*journal).empty();
    if (!hasLines) {
        EXPECT_TRUE(!reportedDone || warned) << "a change reported done is not in the journal";
        return;
    }
    // A journal line tells of a change the store holds, and of nothing else.
    EXPECT_TRUE(store && replayJournal(op.before.value_or(""), *journal) == *store)
        << "the journal replayed does not give the store; said: " << words;
}
