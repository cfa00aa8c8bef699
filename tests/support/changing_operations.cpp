/*
 * Lists the operations that change the register, each with its input, the store before and after,
 * and the words expected, and supplies the steps that run one under an injected fault and judge
 * what is left. A test calls prepare, which lays out the files and any script, then runOperation,
 * then the checks on the store and its journal. The steps share no variables: they meet in the
 * work directory and its parent, through paths derived from the operation. Transfers have two
 * steps more, one that leaves a transfer half done and one that has the program settle it.
 */
#include "tests/support/changing_operations.h"

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "tests/support/fault_run.h"
#include "tests/support/journal_replay.h"
#include "tests/support/screen_texts.h"

namespace {

const std::string R1 = storedRecord(1, "Ann", 'S', 100);
const std::string R2 = storedRecord(2, "Bob", 'C', 200, 0xAB);
const std::string R3 = storedRecord(3, "Cy", 'S', 300);
// Has the number of R2 on purpose. A deposit to 2 must change the first record and leave this one,
// while a close of 2 removes both, leaving R1 + R3.
const std::string R2_DUPLICATE = storedRecord(2, "Dup", 'C', 50);
// Four records of 64 bytes, 256 in all; the checks below find a torn store by the remainder of its
// size by 64.
const std::string SMALL_STORE = R1 + R2 + R3 + R2_DUPLICATE;

// The user and group a foreign store belongs to.
constexpr unsigned FOREIGN_ID = 4242;

// Records in one block the program reads or writes at a time.
constexpr int BLOCK_RECORDS = 1024;
// Three blocks and a piece before the record that changes, and three and a piece after.
constexpr int LARGE_RECORDS = 7 * BLOCK_RECORDS - 300;
// Record 3589 of 6868, so 3279 follow it: three blocks of 1024 and 207 more. Neither side ends on
// a block's edge, so both whole and partial blocks are copied around the change.
constexpr int LARGE_TARGET = 3 * BLOCK_RECORDS + 517;

// Name, type and balance vary with the number, and every fifth record has another last byte
// argument, so a block copied to the wrong place or twice shows up in a comparison.
std::string largeRecord(int i, std::int32_t balance) {
    return storedRecord(i, "Holder " + std::to_string(i), i % 2 == 0 ? 'S' : 'C', balance,
                        static_cast<unsigned char>(i % 5 == 0 ? 0x3C : 0));
}

// The large store with record `changed` (from 1) replaced by `replacement`, or left out
// when `replacement` is empty.
std::string largeStore(int changed = 0, const std::string& replacement = {}) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(LARGE_RECORDS) * 64);
    for (int i = 1; i <= LARGE_RECORDS; ++i) {
        // Numbers start at 1, so the default 0 matches no record and gives the store unchanged. A
        // record left out does not renumber those after it.
        if (i != changed) {
            bytes += largeRecord(i, i * 3);
        } else {
            bytes += replacement;
        }
    }
    return bytes;
}

}  // namespace

// Only the first link call fails, with ENOENT, so a later attempt to link in another way can
// succeed.
std::vector<std::string> withoutProc() {
    return {"LD_PRELOAD=" + faultInjectorPath(), "TALLYKEEP_FAULT3_KIND=link",
            "TALLYKEEP_FAULT3_AT=1", "TALLYKEEP_FAULT3_MODE=once", "TALLYKEEP_FAULT3_ERRNO=ENOENT"};
}

// Mode "always", where withoutProc has "once": trying again does not help, and the program must
// manage without such a file for the whole run.
std::vector<std::string> withoutUnnamedFiles() {
    return {"LD_PRELOAD=" + faultInjectorPath(), "TALLYKEEP_FAULT3_KIND=tmpfile",
            "TALLYKEEP_FAULT3_AT=1", "TALLYKEEP_FAULT3_MODE=always",
            "TALLYKEEP_FAULT3_ERRNO=EOPNOTSUPP"};
}

// Rows driven through the menu carry their keystrokes in the second field and no arguments; rows
// run as commands leave it empty and name their arguments near the end. The third and fourth
// fields are the store before and after, byte for byte. No store at all (nullopt) and an empty one
// are separate cases. For the deposit, the keys 2, 2, 25 take Bob from 200 to 225, and 8 leaves
// the menu.
std::vector<ChangingOperation> changingOperations() {
    const std::string dee = storedRecord(9, "Dee", 'S', 40);
    // Record i holds 3 * i, so the deposit of 25 to record 3589 turns 10767 into 10792. The large
    // transfer pays 10 from record 589 to 3589, far enough apart to lie in different blocks: 1767
    // becomes 1757, and 10767 becomes 10777.
    const std::string large = largeStore();
    // INPUT_FILE only marks the place; argumentsFor puts in the real path, which depends on the
    // test's directory.
    const std::vector<std::string> import = {"--import-csv", INPUT_FILE};
    // The second row holds a quoted comma, a small type letter and a negative balance; it must be
    // stored as "Fay, F", 'C' and -8.
    const std::string csv =
        "number,name,type,balance\r\n7,Eve,S,70\r\n8,\"Fay, F\",c,-8\r\n9,Gus,S,9\r\n";
    const std::string imported = storedRecord(7, "Eve", 'S', 70) +
                                 storedRecord(8, "Fay, F", 'C', -8) +
                                 storedRecord(9, "Gus", 'S', 9);
    // Rows enough for several blocks, staged, copied and journaled.
    std::string largeCsv = "number,name,type,balance\r\n";
    std::string largeImported;
    // Runs from 100001 to 103172, which makes the 3172 records named in the expected message; a
    // change to BLOCK_RECORDS must be carried over there. The numbers lie above the large store's
    // last, 6868, so none is taken already.
    for (int i = 100001; i <= 100000 + 3 * BLOCK_RECORDS + 100; ++i) {
        largeCsv += std::to_string(i) + ",Row " + std::to_string(i) + ",C," + std::to_string(-i) +
                    "\n";
        largeImported += storedRecord(i, "Row " + std::to_string(i), 'C', -i);
    }
    const std::string importFailed = "tallykeep: account.dat: ";
    // A transfer refused because its journal cannot take its lines names the journal.
    const std::vector<std::string> transferFailed = {importFailed, "tallykeep: account.log: "};
    // The journal lies beside the file the link leads to and takes its name from it, so the
    // message names shared.log.
    const std::vector<std::string> linkedTransferFailed = {importFailed, "tallykeep: shared.log: "};
    // The payee's first record lies before the payer's, and another record of its number
    // after it: the first one is credited, wherever it lies.
    const std::string payeeFirst = R2 + R1 + R2_DUPLICATE + R3;
    // The records are in the store but their safety is in doubt, so a test has to accept the new
    // store along with these words.
    const std::string importUnconfirmed =
        "tallykeep: account.dat: imported 3 records, but not confirmed on disk: ";
    // clang-format off
    return {
        {"open", "1\n9\nDee\nS\n40\n\n8\n\n", SMALL_STORE,
         SMALL_STORE + storedRecord(9, "Dee", 'S', 40), screen::CREATED,
         {screen::ACCOUNT_NOT_SAVED}, ""},
        {"open the first account", "1\n9\nDee\nS\n40\n\n8\n\n", std::nullopt,
         storedRecord(9, "Dee", 'S', 40), screen::CREATED,
         {screen::ACCOUNT_NOT_SAVED}, ""},
        {"deposit", "2\n2\n25\n\n8\n\n", SMALL_STORE,
         R1 + storedRecord(2, "Bob", 'C', 225, 0xAB) + R3 + R2_DUPLICATE,
         screen::UPDATED, {screen::RECORD_NOT_SAVED, screen::OPEN_FAILURE}, ""},
        {"withdraw", "3\n3\n100\n\n8\n\n", SMALL_STORE,
         R1 + R2 + storedRecord(3, "Cy", 'S', 200) + R2_DUPLICATE, screen::UPDATED,
         {screen::RECORD_NOT_SAVED, screen::OPEN_FAILURE}, ""},
        {"edit", "7\n3\nCyd\nc\n99\n\n8\n\n", SMALL_STORE,
         R1 + R2 + storedRecord(3, "Cyd", 'C', 99) + R2_DUPLICATE, screen::UPDATED,
         {screen::RECORD_NOT_SAVED, screen::OPEN_FAILURE}, ""},
        {"close", "6\n2\n\n8\n\n", SMALL_STORE, R1 + R3, screen::DELETED,
         {screen::RECORD_NOT_DELETED, screen::OPEN_FAILURE},
         screen::DELETED_NOT_CONFIRMED},
        {"open the first account without unnamed files", "1\n9\nDee\nS\n40\n\n8\n\n",
         std::nullopt, dee, screen::CREATED, {screen::ACCOUNT_NOT_SAVED}, "",
         withoutUnnamedFiles()},
        {"open the first account without /proc", "1\n9\nDee\nS\n40\n\n8\n\n",
         std::nullopt, dee, screen::CREATED, {screen::ACCOUNT_NOT_SAVED}, "",
         withoutProc()},
        {"close through a symbolic link", "6\n2\n\n8\n\n", SMALL_STORE, R1 + R3,
         screen::DELETED, {screen::RECORD_NOT_DELETED, screen::OPEN_FAILURE},
         screen::DELETED_NOT_CONFIRMED,
         {"TALLYKEEP_FAULT_WATCH_DIRS=elsewhere", "TALLYKEEP_FAULT_WATCH_NAMES=shared.dat"},
         "elsewhere/shared.dat"},
        {"deposit through a symbolic link", "2\n2\n25\n\n8\n\n", SMALL_STORE,
         R1 + storedRecord(2, "Bob", 'C', 225, 0xAB) + R3 + R2_DUPLICATE,
         screen::UPDATED, {screen::RECORD_NOT_SAVED, screen::OPEN_FAILURE}, "",
         {"TALLYKEEP_FAULT_WATCH_DIRS=elsewhere", "TALLYKEEP_FAULT_WATCH_NAMES=shared.dat"},
         "elsewhere/shared.dat"},
        {"close a store another user owns", "6\n2\n\n8\n\n", SMALL_STORE, R1 + R3,
         screen::DELETED, {screen::RECORD_NOT_DELETED, screen::OPEN_FAILURE},
         screen::DELETED_NOT_CONFIRMED, {}, "", true},
        {"open into an empty store", "1\n9\nDee\nS\n40\n\n8\n\n", std::string(), dee,
         screen::CREATED, {screen::ACCOUNT_NOT_SAVED}, ""},
        {"open over a torn tail", "1\n9\nDee\nS\n40\n\n8\n\n", SMALL_STORE + std::string(40, 'x'),
         SMALL_STORE + dee, screen::CREATED, {screen::ACCOUNT_NOT_SAVED}, ""},
        {"open on a large store", "1\n9\nDee\nS\n40\n\n8\n\n", large, large + dee,
         screen::CREATED, {screen::ACCOUNT_NOT_SAVED}, ""},
        {"deposit in a large store", "2\n" + std::to_string(LARGE_TARGET) + "\n25\n\n8\n\n", large,
         largeStore(LARGE_TARGET, largeRecord(LARGE_TARGET, LARGE_TARGET * 3 + 25)),
         screen::UPDATED, {screen::RECORD_NOT_SAVED, screen::OPEN_FAILURE}, ""},
        {"close in a large store", "6\n" + std::to_string(LARGE_TARGET) + "\n\n8\n\n", large,
         largeStore(LARGE_TARGET), screen::DELETED,
         {screen::RECORD_NOT_DELETED, screen::OPEN_FAILURE},
         screen::DELETED_NOT_CONFIRMED},
        {"import", "", SMALL_STORE, SMALL_STORE + imported, "imported 3 records\n",
         {importFailed}, importUnconfirmed, {}, "", false, import, csv},
        {"import with no register yet", "", std::nullopt, imported, "imported 3 records\n",
         {importFailed}, importUnconfirmed, {}, "", false, import, csv},
        {"transfer", "", SMALL_STORE,
         storedRecord(1, "Ann", 'S', 50) + storedRecord(2, "Bob", 'C', 250, 0xAB) + R3 +
             R2_DUPLICATE,
         "transfer 1 2: balances 50 250\n", transferFailed, "", {}, "", false,
         {"transfer", "1", "2", "50"}},
        {"transfer to a payee whose first record lies before the payer's", "", payeeFirst,
         storedRecord(2, "Bob", 'C', 250, 0xAB) + storedRecord(1, "Ann", 'S', 50) +
             R2_DUPLICATE + R3,
         "transfer 1 2: balances 50 250\n", transferFailed, "", {}, "", false,
         {"transfer", "1", "2", "50"}},
        {"transfer in a large store", "", large,
         largeStore(LARGE_TARGET, largeRecord(LARGE_TARGET, LARGE_TARGET * 3 + 10))
             .replace(static_cast<std::size_t>(LARGE_TARGET - 3000 - 1) * 64, 64,
                      largeRecord(LARGE_TARGET - 3000, (LARGE_TARGET - 3000) * 3 - 10)),
         "transfer " + std::to_string(LARGE_TARGET - 3000) + " " + std::to_string(LARGE_TARGET) +
             ": balances " + std::to_string((LARGE_TARGET - 3000) * 3 - 10) + " " +
             std::to_string(LARGE_TARGET * 3 + 10) + "\n",
         transferFailed, "", {}, "", false,
         {"transfer", std::to_string(LARGE_TARGET - 3000), std::to_string(LARGE_TARGET), "10"}},
        {"transfer through a symbolic link", "", SMALL_STORE,
         storedRecord(1, "Ann", 'S', 50) + storedRecord(2, "Bob", 'C', 250, 0xAB) + R3 +
             R2_DUPLICATE,
         "transfer 1 2: balances 50 250\n", linkedTransferFailed, "",
         {"TALLYKEEP_FAULT_WATCH_DIRS=elsewhere", "TALLYKEEP_FAULT_WATCH_NAMES=shared.dat"},
         "elsewhere/shared.dat", false, {"transfer", "1", "2", "50"}},
        {"import into a large store", "", large, large + largeImported, "imported 3172 records\n",
         {importFailed}, "tallykeep: account.dat: imported 3172 records, but not confirmed on disk: ",
         {}, "", false, import, largeCsv},
    };
    // clang-format on
}

// A linked store lies under the parent of the work directory, so "elsewhere/shared.dat" is a
// neighbour of that directory and not inside it. Callers get the real file, never the link.
std::filesystem::path storePath(const ProgramDir& dir, const ChangingOperation& op) {
    return op.linkedTo.empty() ? dir.path() / "account.dat"
                               : dir.path().parent_path() / op.linkedTo;
}

namespace {

// Kept beside the work directory, as the script is, so that neither stands among the register's
// files.
std::filesystem::path inputPath(const ProgramDir& dir) {
    return dir.path().parent_path() / "operation-input.csv";
}

std::filesystem::path scriptPath(const ProgramDir& dir) {
    return dir.path().parent_path() / "operation.sh";
}

// The script that starts the program with the operation's arguments: the injector
// watches only the register's files, so it passes the shell by.
void writeScript(const ProgramDir& dir, const ChangingOperation& op) {
    {
        // Written in binary and closed by the inner block, so the CSV's line ends stay as given
        // and its bytes are on file before the program starts.
        std::ofstream input(inputPath(dir), std::ios::binary);
        input.write(op.inputFile.data(), static_cast<std::streamsize>(op.inputFile.size()));
    }
    // With exec the program takes the shell's place and process number, so its exit status, or the
    // signal that kills it, reaches the test directly. The single quotes keep a path with spaces
    // in one piece.
    std::string script = "#!/bin/sh\nexec '" + mainProgram() + "'";
    for (const std::string& argument : argumentsFor(dir, op)) script += " '" + argument + "'";
    std::ofstream(scriptPath(dir)) << script << "\n";
    // The script is started as a program itself, which needs the execute bit a new file lacks.
    std::filesystem::permissions(scriptPath(dir), std::filesystem::perms::owner_all);
}

}  // namespace

// runWithFault is given a program and its input but no arguments, so an operation that has some
// runs through the script, which must have been written by prepare.
std::string programFor(const ProgramDir& dir, const ChangingOperation& op) {
    return op.arguments.empty() ? mainProgram() : scriptPath(dir).string();
}

std::vector<std::string> argumentsFor(const ProgramDir& dir, const ChangingOperation& op) {
    std::vector<std::string> arguments = op.arguments;
    for (std::string& argument : arguments) {
        // Only an argument equal to the mark as a whole is replaced, and in a copy, so the
        // operation can be used again with another directory.
        if (argument == INPUT_FILE) argument = inputPath(dir).string();
    }
    return arguments;
}

std::string wordsOf(const ChangingOperation& op, const RunResult& run) {
    // A command may answer on either stream, so both are joined and one search finds its success
    // or its failure.
    return op.arguments.empty() ? said(run.out) : run.out + run.err;
}

// Must come before each runOperation that is to start from op.before: it clears what the last run
// left, journal included, and writes the script again.
void prepare(const ProgramDir& dir, const ChangingOperation& op) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::filesystem::remove_all(entry.path());
    }
    if (!op.arguments.empty()) writeScript(dir, op);
    if (op.linkedTo.empty()) {
        // Without a value no file is made, so the program finds no register; an empty string makes
        // a file of no bytes.
        if (op.before) dir.writeStore(*op.before);
        // Elsewhere than as root the store stays the tester's own: the close still runs,
        // without the change of owner.
        if (op.before && op.foreignOwner && ::geteuid() == 0 &&
            ::chown((dir.path() / "account.dat").c_str(), FOREIGN_ID, FOREIGN_ID) != 0) {
            throw std::runtime_error("cannot give the store to another user");
        }
        return;
    }
    const std::filesystem::path target = storePath(dir, op);
    // Removes the target's whole directory, and with it the journal of an earlier run. linkedTo
    // therefore needs a directory of its own: a bare file name would make this the parent of the
    // work directory.
    std::filesystem::remove_all(target.parent_path());
    std::filesystem::create_directories(target.parent_path());
    // The link is relative, here ../elsewhere/shared.dat, so the program has to resolve it from
    // the link's own directory.
    std::filesystem::create_symlink(std::filesystem::relative(target, dir.path()),
                                    dir.path() / "account.dat");
    if (op.before) {
        std::ofstream out(target, std::ios::binary);
        out.write(op.before->data(), static_cast<std::streamsize>(op.before->size()));
    }
}

RunResult runOperation(const ProgramDir& dir, const ChangingOperation& op, const Fault& fault,
                       FaultReport* report) {
    Fault withEnvironment = fault;
    // Works on a copy, so the caller's fault can serve for the next operation. The operation's
    // entries go in front of the fault's own.
    withEnvironment.environment.insert(withEnvironment.environment.begin(), op.environment.begin(),
                                       op.environment.end());
    return runWithFault(dir, programFor(dir, op), op.input, withEnvironment, report);
}

bool holdsOld(const std::optional<std::string>& store, const ChangingOperation& op) {
    // Also true when there was no store before and there is none now.
    if (store == op.before) return true;
    // Cutting off a torn tail alone does not count as a change. A store of 256 bytes with 40 stray
    // ones has 296, and 296 % 64 is 40, so its first 256 bytes pass as the old store too.
    return store && op.before && op.before->size() % 64 != 0 &&
           *store == op.before->substr(0, op.before->size() - op.before->size() % 64);
}

// Checks one run from two sides: a change reported done must be in the journal unless the program
// warned, and a journal with lines must account for the store exactly. Words is what the run said,
// as wordsOf gives it.
void expectJournalKeepsToTheStore(const ProgramDir& dir, const ChangingOperation& op,
                                  const std::string& words) {
    // The journal lies beside the store's file, with ".log" for its ".dat".
    std::filesystem::path journalFile = storePath(dir, op);
    journalFile.replace_extension(".log");
    std::optional<std::string> journal;
    if (std::filesystem::exists(journalFile)) {
        std::ifstream in(journalFile, std::ios::binary);
        journal.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // "The change is not in the journal: " after a menu choice, "the import is not in the
    // journal: " after an import, "the change is made but not in the journal: " after a
    // command.
    const bool warned = words.find("not in the journal: ") != std::string::npos;
    const bool reportedDone = words.find(op.success) != std::string::npos;
    // A file in which journalLines finds no line counts like a missing one. The check fails only
    // for a success reported without a warning; a run that was killed or refused reported none and
    // passes.
    if (!journal || journal->empty() || journalLines(*journal).empty()) {
        EXPECT_TRUE(!reportedDone || warned) << "a change reported done is not in the journal";
        return;
    }
    // A journal line tells of a change the store holds, and of nothing else.
    std::optional<std::string> store;
    if (std::filesystem::exists(storePath(dir, op))) {
        std::ifstream in(storePath(dir, op), std::ios::binary);
        store.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Replays the lines over the store as it was, taking a missing one as empty, and compares
    // every byte. A line for a change that never reached the store fails here, as does a change
    // without its line, or lines with no store at all.
    EXPECT_TRUE(store && replayJournal(op.before.value_or(""), *journal) == *store)
        << "the journal replayed does not give the store; said: " << words;
}

// Returns true only if a piece was there and the program was run to settle it. The files may then
// have changed, so a caller must read them again before it judges them.
bool settleLeftTransfer(const ProgramDir& dir, const ChangingOperation& op) {
    if (op.arguments.empty() || op.arguments.front() != "transfer") return false;
    // A piece after the last whole record: what an interrupted transfer leaves.
    std::error_code error;
    // With the error argument a missing store gives false here instead of an exception.
    const auto size = std::filesystem::file_size(storePath(dir, op), error);
    if (error || size % 64 == 0) return false;
    RunOptions options;
    // The export is run for what it does to the store on the way; its output is not looked at.
    options.arguments = {"--export-csv"};
    const RunResult settled = dir.run(mainProgram(), "", options);
    EXPECT_EQ(settled.exitStatus, 0) << settled.err;
    EXPECT_EQ(std::filesystem::file_size(storePath(dir, op)) % 64, 0U)
        << "the transfer was not settled";
    // Settled once: a completed transfer's lines are never doubled.
    std::filesystem::path journal = storePath(dir, op);
    journal.replace_extension(".log");
    std::ifstream in(journal, std::ios::binary);
    const std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Two outcomes pass: no line of either kind, for a transfer undone, or one of each, for one
    // completed. A lone line or a second pair fails.
    EXPECT_LE(occurrences(lines, ",transfer-out,"), 1U);
    EXPECT_EQ(occurrences(lines, ",transfer-out,"), occurrences(lines, ",transfer-in,"));
    return true;
}

// Finds the row by its exact name, so renaming it in the table ends in the exception below.
ChangingOperation smallTransfer() {
    for (ChangingOperation& op : changingOperations()) {
        if (op.name == "transfer") return op;
    }
    throw std::logic_error("no transfer among the changing operations");
}

// Leaves a transfer whose records were not yet written, with its journal cut to a chosen length: 2
// keeps both lines, 1 only the first, and any other value 10 bytes of the first.
void leaveInterruptedTransfer(const ProgramDir& dir, const ChangingOperation& transfer,
                              int linesLeft) {
    prepare(dir, transfer);
    FaultReport clean;
    // A run without a fault, made to count the writes; the count holds for the second run because
    // prepare restores the same start.
    runOperation(dir, transfer, Fault{}, &clean);
    // The last two writes of a transfer are its records.
    prepare(dir, transfer);
    // With 7 writes in the clean run, the program is killed before the 6th, the first of the two
    // records. By then the journal's lines are written, which the search below confirms.
    runOperation(dir, transfer, faultAt("write", clean.calls["write"] - 1, "kill-before"));
    std::filesystem::path journal = storePath(dir, transfer);
    journal.replace_extension(".log");
    std::ifstream in(journal, std::ios::binary);
    const std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t first = lines.find(",transfer-out,");
    const std::size_t second = lines.find(",transfer-in,");
    if (first == std::string::npos || second == std::string::npos) {
        throw std::runtime_error("the killed transfer left no lines in its journal");
    }
    // The search hits the middle of a line, so step back to the line end before it and past its
    // two characters. This needs some line ahead of the transfer's first one.
    const std::size_t firstStart = lines.rfind("\r\n", first) + 2;
    const std::size_t secondStart = lines.rfind("\r\n", second) + 2;
    // If the two lines start at 40 and 100, the journal is cut to its full length, to 100 or to
    // 50. The last cut falls inside the first line and leaves it torn.
    const std::size_t kept = linesLeft == 2   ? lines.size()
                             : linesLeft == 1 ? secondStart
                                              : firstStart + 10;
    // Cut in place: the piece names this very file.
    if (::truncate(journal.c_str(), static_cast<off_t>(kept)) != 0) {
        throw std::runtime_error("cannot cut the journal");
    }
}
