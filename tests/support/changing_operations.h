// The operations that change the store, each as one scripted session on a small store,
// with the store before and after and the texts that tell how it went.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

struct ChangingOperation {
    std::string name;
    std::string input;
    std::optional<std::string> before;  // nullopt: there is no store yet
    std::string after;
    std::string success;
    // Failure texts; each but the open failure is followed by the system's reason.
    std::vector<std::string> failures;
    std::string unconfirmed;  // the new store, not confirmed on disk; may be empty
    // NAME=value entries the program runs with, on top of any fault (the injector
    // preloaded to take unnamed files away, for one). Whoever runs it sets ASAN_OPTIONS.
    std::vector<std::string> environment = {};
    // Not empty: "account.dat" is a symbolic link to this file, a path relative to the
    // directory above the work directory, where the store itself lives.
    std::string linkedTo = {};
    // Run as root: the store belongs to this other user and group, which a close keeps.
    bool foreignOwner = false;
    // Not empty: the program's command line, for an option run with no menu; INPUT_FILE
    // in it stands for the file holding `inputFile`, which lies beside the work
    // directory. Its texts are then on standard output and standard error.
    std::vector<std::string> arguments = {};
    std::string inputFile = {};
};

// Stands for the path of the operation's input file in its arguments.
inline const std::string INPUT_FILE = "{input}";

// Open (on a store, with none yet, with none and no unnamed files, on an empty store and
// over a torn tail), deposit, withdraw, edit and close, on a small store; then open,
// deposit and close on a store of several 64 KiB blocks before and after the record
// they change; an import into a store and where there is none; and a transfer on the
// small store, to a payee whose first record lies before the payer's, through a link,
// and between two records blocks apart. An operation that
// fails before its dialogue leaves the rest of its input to the menu, and the inputs are
// chosen so that what the menu makes of it changes nothing.
std::vector<ChangingOperation> changingOperations();

// The program that runs `op` in `dir`, as runWithFault and the injector take it: the
// program itself, or for an option run a script beside the work directory that starts
// it with its arguments. Made by prepare().
std::string programFor(const ProgramDir& dir, const ChangingOperation& op);

// The operation's arguments with INPUT_FILE put in.
std::vector<std::string> argumentsFor(const ProgramDir& dir, const ChangingOperation& op);

// What the operation said: after the first menu, or for an option run its standard
// output and then its standard error.
std::string wordsOf(const ChangingOperation& op, const RunResult& run);

// The environment in which the unnamed file cannot be given its name, as without /proc:
// the link through "/proc/self/fd" fails with ENOENT.
std::vector<std::string> withoutProc();

// The environment that makes every open with O_TMPFILE fail with EOPNOTSUPP, as on a
// file system without unnamed files, so the program takes its other way of creating.
std::vector<std::string> withoutUnnamedFiles();

// Whether `store` is the one before `op`: the same bytes, or the same whole records
// with a torn tail that the operation cut off.
bool holdsOld(const std::optional<std::string>& store, const ChangingOperation& op);

struct Fault;
struct FaultReport;

// Runs `op` in `dir` (prepared by the caller) with the injector preloaded, `fault`
// planned and the operation's own environment.
RunResult runOperation(const ProgramDir& dir, const ChangingOperation& op, const Fault& fault,
                       FaultReport* report = nullptr);

// Where the store's bytes live: "account.dat" in `dir`, or the file it links to.
std::filesystem::path storePath(const ProgramDir& dir, const ChangingOperation& op);

// Puts the store of `op.before` in place (behind its link, if it has one) and removes
// everything else from the directories involved.
void prepare(const ProgramDir& dir, const ChangingOperation& op);

// After a run of `op` from directories without a journal, which said `words` (see
// wordsOf): a journal line is there only for a change the store holds; a change reported
// done without the warning that it is not in the journal is in it; and the journal
// replayed over the old store gives the store.
void expectJournalKeepsToTheStore(const ProgramDir& dir, const ChangingOperation& op,
                                  const std::string& words);

// Where a transfer was left interrupted (a failure after its commit, or an undo that
// failed too), its piece stays after the store's last whole record for the next copy:
// lets one settle it (a report opens the register) and says whether there was one.
bool settleLeftTransfer(const ProgramDir& dir, const ChangingOperation& op);

// The transfer "transfer 1 2 50" on the small store, and the store it leaves.
ChangingOperation smallTransfer();

// Leaves in `dir` (prepared afresh) what `transfer` leaves when it is killed after its
// commit, before either record is written: its piece after the store's last record, and
// its lines in the journal, which is then cut in place to hold both of them
// (`linesLeft` 2), only the first (1), or only a torn start of the first (0).
void leaveInterruptedTransfer(const ProgramDir& dir, const ChangingOperation& transfer,
                              int linesLeft);
