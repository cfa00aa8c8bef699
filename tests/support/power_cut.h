// A power cut, simulated from the fault injector's trace of a run (TALLYKEEP_FAULT_TRACE):
// the file system the program saw is replayed event by event, and at every cut point the
// states a power loss may leave are built and checked.
//
// What a power loss may leave, on a journalling file system that makes no promise beyond
// POSIX's: a file's bytes as of its last successful fsync survive; each write since then
// survives whole, torn at a 512-byte sector bound (its first sectors only), or not at
// all, and so does each truncation; the changes to a directory's names (a creation, a
// rename, a link, a removal) since that directory's last fsync survive as a prefix of
// the order they were made in, as a journal commits them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

// From the moment `message` appears on standard output (after the messages of the
// milestones before it), the register must be one of `allowed` (nullopt: no store).
struct Milestone {
    std::string message;
    std::vector<std::optional<std::string>> allowed;
};

struct PowerCutPlan {
    std::string directory;  // the store's directory, its real path
    std::string storeName = "account.dat";
    std::map<std::string, std::string> initialFiles;  // names in it at the start, durable
    std::vector<std::optional<std::string>> allowedAtFirst;
    std::vector<Milestone> milestones;
    // The journal beside the store, when there is one to check: its name in the same
    // directory, and what must hold of it with the store a cut left and the number of
    // milestones reached (an empty answer when it holds, else what is wrong).
    std::string journalName;
    std::function<std::string(const std::optional<std::string>& store,
                              const std::optional<std::string>& journal, std::size_t reached)>
        checkJournal;
    // What the next copy of the program makes of the store and the journal a cut left,
    // before anything is read (it settles a transfer's piece): the state is checked as it
    // is then. Called for every state when set.
    std::function<void(std::optional<std::string>& store, std::optional<std::string>& journal)>
        settle;
};

struct PowerCutResult {
    long cuts = 0;
    long states = 0;
    long badStates = 0;
    std::vector<std::string> examples;  // the first few bad states, described
};

// Cuts after every event of `trace` (and before the first), builds `randomStates` random
// states at each besides the systematic ones, and checks every state against `plan`.
PowerCutResult simulatePowerCuts(const std::string& trace, const PowerCutPlan& plan,
                                 std::mt19937& random, int randomStates);
