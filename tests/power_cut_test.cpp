// A power cut at any moment of any change leaves the old register or the new one, and a
// change reported done is in it: each run is traced by the fault injector, and every
// state a power loss may leave at every cut point of the trace is built and checked
// (see tests/power_cut.h), the journal with it: a line only for a change the register
// holds, and none lost once the change was reported. With the syncs taken out, the
// same check must find lost changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"
#include "tests/support/journal_replay.h"
#include "tests/support/power_cut.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;

// The kills test what reaches the disk, which the sanitizers do not change.
#define SKIP_IN_SANITIZER_BUILD() \
    if (TALLYKEEP_SANITIZER_BUILD) GTEST_SKIP() << "the random cuts run in the plain build"

// Random states at each cut, besides the systematic ones.
constexpr int RANDOM_STATES = 8;

std::string traceFile(const ProgramDir& dir) {
    return (dir.path().parent_path() / "power-trace").string();
}

// Runs `input` with the injector tracing into the directory's trace file, which keeps
// growing run after run until `fresh` starts it again.
RunResult tracedRun(const ProgramDir& dir, const std::string& input, Fault fault,
                    const std::vector<std::string>& environment = {}, bool fresh = true,
                    const std::string& program = mainProgram()) {
    if (fresh) fs::remove(traceFile(dir));
    fault.environment.insert(fault.environment.end(), environment.begin(), environment.end());
    fault.environment.push_back("TALLYKEEP_FAULT_TRACE=" + traceFile(dir));
    return runWithFault(dir, program, input, fault);
}

// The same for one of the changing operations, prepared in `dir`.
RunResult tracedRun(const ProgramDir& dir, const ChangingOperation& op, const Fault& fault) {
    return tracedRun(dir, op.input, fault, op.environment, true, programFor(dir, op));
}

std::string traceOf(const ProgramDir& dir) {
    std::ifstream in(traceFile(dir), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The register before `op` in every form the operation may leave it: as it was, or
// with the torn tail it cut off.
std::vector<std::optional<std::string>> oldForms(const ChangingOperation& op) {
    std::vector<std::optional<std::string>> forms = {op.before};
    if (op.before && op.before->size() % 64 != 0) {
        forms.emplace_back(op.before->substr(0, op.before->size() - op.before->size() % 64));
    }
    return forms;
}

const std::string JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";
// The header of a journal the program makes.
const std::string NEW_JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance,other_account,memo,date\r\n";

// The whole lines a cut left in the journal, the header first (of either form); empty when
// not even the header is whole. A torn last line is cut off by the next change, so it does
// not count.
std::string wholeJournalLines(const std::optional<std::string>& journal) {
    if (!journal ||
        !(journal->starts_with(JOURNAL_HEADER) || journal->starts_with(NEW_JOURNAL_HEADER))) {
        return {};
    }
    return journal->substr(0, journal->rfind("\r\n") + 2);
}

// A line of the journal is a change the store holds, and the lines of a change whose
// success message was out survive.
std::string journalFault(const ChangingOperation& op, const std::optional<std::string>& store,
                         const std::optional<std::string>& journal, std::size_t reached) {
    const std::string lines = wholeJournalLines(journal);
    const bool journaled = lines.size() > lines.find("\r\n") + 2;
    if (journaled) {
        const std::string replayed = store ? replayJournal(op.before.value_or(""), lines) : "";
        // An import's lines go to the journal in blocks: until it is reported done, the
        // journal may hold the first of them, each a record the store holds.
        const bool importUnderWay = store && reached == 0 && !op.arguments.empty() &&
                                    store->starts_with(replayed);
        if (!store || (replayed != *store && !importUnderWay)) {
            return "a line for a change the store does not hold";
        }
    }
    if (reached > 0 && !journaled) return "the lines of a change reported done are lost";
    return {};
}

// What the next copy of the program makes of a store and journal that a cut left with a
// transfer's piece after the store's last record: the program itself settles them, once
// for each state (the same states come back at many cuts), in the run's own directory:
// the piece names the journal it was made with, so the journal's bytes go into that
// very file.
class TransferSettler {
public:
    // `dir` outlives the settler: the plan is used while the run's directory is there.
    TransferSettler(const ProgramDir& dir, const fs::path& store, const fs::path& journal)
        : dir_(&dir), store_(store), journal_(journal) {}

    void operator()(std::optional<std::string>& store, std::optional<std::string>& journal) {
        if (!store || store->size() % 64 == 0) return;
        const std::string key = *store + '\0' + journal.value_or("-");
        auto found = settled_.find(key);
        if (found == settled_.end()) {
            put(store_, *store);
            // A state without the journal cannot hold a piece that names it.
            if (journal) put(journal_, *journal);
            RunOptions options;
            options.arguments = {"--export-csv"};
            const RunResult run = dir_->run(mainProgram(), "", options);
            const std::optional<std::string> settled = read(store_);
            // A piece the program cannot match keeps the register as it is, refused.
            const bool left = !settled || settled->size() % 64 != 0;
            found = settled_
                        .emplace(key, std::pair{left ? std::optional<std::string>() : settled,
                                                read(journal_)})
                        .first;
            if (run.exitStatus != 0 && !left) ADD_FAILURE() << run.err;
        }
        store = found->second.first;
        journal = found->second.second;
    }

private:
    // Writes `bytes` into `file` in place, so that it keeps its inode.
    static void put(const fs::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::optional<std::string> read(const fs::path& file) {
        if (!fs::exists(file)) return std::nullopt;
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const ProgramDir* dir_;
    fs::path store_;
    fs::path journal_;
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>>
        settled_;
};

PowerCutPlan planFor(const ProgramDir& dir, const ChangingOperation& op) {
    PowerCutPlan plan;
    // Behind a link, the store is the file the link names.
    const fs::path store = fs::weakly_canonical(storePath(dir, op));
    plan.directory = store.parent_path().string();
    plan.storeName = store.filename().string();
    if (op.before) plan.initialFiles[plan.storeName] = *op.before;
    plan.allowedAtFirst = oldForms(op);
    plan.allowedAtFirst.emplace_back(op.after);
    plan.milestones = {{op.success, {op.after}}};
    // The journal beside the store, named after it.
    plan.journalName = fs::path(plan.storeName).replace_extension(".log").string();
    plan.checkJournal = [op](const std::optional<std::string>& survivor,
                             const std::optional<std::string>& journal, std::size_t reached) {
        return journalFault(op, survivor, journal, reached);
    };
    if (!op.arguments.empty() && op.arguments.front() == "transfer") {
        auto settler = std::make_shared<TransferSettler>(
            dir, storePath(dir, op), fs::path(plan.directory) / plan.journalName);
        plan.settle = [settler](std::optional<std::string>& survivor,
                                std::optional<std::string>& journal) {
            (*settler)(survivor, journal);
        };
    }
    return plan;
}

std::string examples(const PowerCutResult& result) {
    std::string text;
    for (const std::string& example : result.examples) text += "\n  " + example;
    return text;
}

Fault syncsTakenOut() { return faultAt("fsync", 1, "skip-always"); }

// Runs `op` traced, with `fault` planned (the run must still report success), and checks
// the states every cut of its trace may leave.
PowerCutResult cutsOfASuccessfulRun(const ChangingOperation& op, const Fault& fault,
                                    std::mt19937& random) {
    ProgramDir dir;
    prepare(dir, op);
    const RunResult run = tracedRun(dir, op, fault);
    EXPECT_EQ(occurrences(wordsOf(op, run), op.success), 1u) << wordsOf(op, run);
    return simulatePowerCuts(traceOf(dir), planFor(dir, op), random, RANDOM_STATES);
}

TEST(PowerCut, EveryStateACutCanLeaveHoldsTheOldOrTheNewRegister) {
    std::mt19937 random(20261221);
    long cuts = 0;
    long states = 0;
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        const PowerCutResult result = cutsOfASuccessfulRun(op, Fault{}, random);
        EXPECT_EQ(result.badStates, 0) << examples(result);
        EXPECT_GT(result.cuts, 5);
        cuts += result.cuts;
        states += result.states;
    }
    std::cout << "[ power    ] " << states << " states checked at " << cuts
              << " cut points, none bad\n";
}

TEST(PowerCut, WithoutTheSyncsLostChangesAreFound) {
    std::mt19937 random(20261221);
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        EXPECT_GT(cutsOfASuccessfulRun(op, syncsTakenOut(), random).badStates, 0)
            << "no lost change found";
    }
}

// A power cut at a random moment: the run is killed at a random time between its first
// write and its last watched call, and the states are built from what it did up to then.
TEST(PowerCut, CutsAtRandomMomentsLeaveTheOldOrTheNewRegister) {
    SKIP_IN_SANITIZER_BUILD();
    constexpr int RUNS_PER_OPERATION = 20;
    std::mt19937 random(20261222);
    long states = 0;
    long killed = 0;
    for (const ChangingOperation& op : changingOperations()) {
        if (op.name.find("large") == std::string::npos) continue;
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        prepare(dir, op);
        FaultReport clean;
        runOperation(dir, op, Fault{}, &clean);
        std::uniform_int_distribution<long> delay(0, std::max(20L, clean.spanUs));
        for (int i = 0; i < RUNS_PER_OPERATION; ++i) {
            prepare(dir, op);
            Fault fault;
            fault.killDelayUs = delay(random);
            SCOPED_TRACE("killed after " + std::to_string(fault.killDelayUs) + " us");
            const RunResult run = tracedRun(dir, op, fault);
            if (run.signal != 0) ++killed;
            const PowerCutResult result = simulatePowerCuts(traceOf(dir), planFor(dir, op), random,
                                                            RANDOM_STATES);
            EXPECT_EQ(result.badStates, 0) << examples(result);
            states += result.states;
        }
    }
    std::cout << "[ power    ] " << states << " states checked in runs cut at random moments, "
              << killed << " of them killed before they ended\n";
}

// The journal's own sync left out: a cut can lose the line of a change reported done,
// and the check finds it.
TEST(PowerCut, WithoutTheJournalsSyncALostLineIsFound) {
    std::mt19937 random(20261221);
    const auto ops = changingOperations();
    const auto op = *std::find_if(ops.begin(), ops.end(),
                                  [](const ChangingOperation& o) { return o.name == "deposit"; });
    // The deposit syncs the store, the directory, then the journal.
    const PowerCutResult result = cutsOfASuccessfulRun(op, faultAt("fsync", 3, "skip"), random);
    EXPECT_GT(result.badStates, 0);
    EXPECT_NE(examples(result).find("the lines of a change reported done are lost"),
              std::string::npos)
        << examples(result);
}

// A transfer, on a register with no journal yet, syncs the journal's header, then its
// directory, then its piece, the directory again, then its lines (the commit), its records
// and the cut of its piece. Without the header's sync, a cut can leave a piece saying the
// lines begin past the journal's end; without the piece's, one record changed and no piece
// to settle it; without the lines', records changed and no lines: each leaves a register
// every job refuses, or half made. (The records' own sync may go: the cut's sync covers
// them, and a cut before it leaves the piece, which completes them.)
TEST(PowerCut, WithoutTheTransfersOwnSyncsItCanBeLeftHalfMade) {
    std::mt19937 random(20270101);
    const ChangingOperation op = smallTransfer();
    for (const long skipped : {1L, 3L, 5L}) {
        SCOPED_TRACE("sync #" + std::to_string(skipped) + " left out");
        EXPECT_GT(cutsOfASuccessfulRun(op, faultAt("fsync", skipped, "skip"), random).badStates, 0);
    }
}

// A run that opens a register left by an interrupted transfer settles it before anything
// else: with only the first line in the journal (the settling writes the second, then the
// records, then cuts the piece), or both. A cut at any moment of it leaves what the next
// copy settles into the transfer made, its two lines once in the journal.
TEST(PowerCut, EveryStateACutOfASettlingLeavesTheTransferMade) {
    std::mt19937 random(20270104);
    const ChangingOperation transfer = smallTransfer();
    long states = 0;
    // The control: the settling's first sync (of the second line) left out.
    for (const auto& [linesLeft, control] : {std::pair{1, false}, {2, false}, {1, true}}) {
        SCOPED_TRACE(std::to_string(linesLeft) + " of the transfer's lines in the journal" +
                     (control ? ", the second one's sync left out" : ""));
        ProgramDir dir;
        leaveInterruptedTransfer(dir, transfer, linesLeft);
        PowerCutPlan plan = planFor(dir, transfer);
        plan.initialFiles["account.dat"] = dir.store().value();
        plan.initialFiles["account.log"] = dir.readFile("account.log").value();
        plan.allowedAtFirst = {transfer.after};
        plan.milestones.clear();
        plan.checkJournal = [transfer](const std::optional<std::string>& store,
                                       const std::optional<std::string>& journal, std::size_t) {
            const std::string lines = wholeJournalLines(journal);
            if (occurrences(lines, ",transfer-out,") != 1 ||
                occurrences(lines, ",transfer-in,") != 1) {
                return std::string("the transfer's lines are not there once each");
            }
            return journalFault(transfer, store, journal, 1);
        };
        Fault keep = control ? faultAt("fsync", 1, "skip") : Fault{};
        keep.keepJournal = true;
        // The menu's list of every account: a reader, which settles all the same.
        const RunResult run = tracedRun(dir, "5\n\n8\n\n", keep);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        ASSERT_TRUE(sameStore(dir.store(), transfer.after));
        const PowerCutResult result = simulatePowerCuts(traceOf(dir), plan, random, RANDOM_STATES);
        EXPECT_GT(result.cuts, 3);
        states += result.states;
        if (control) {
            EXPECT_GT(result.badStates, 0);
            continue;
        }
        EXPECT_EQ(result.badStates, 0) << examples(result);
    }
    std::cout << "[ power    ] " << states << " states of a settling checked, none bad\n";
}

// A change reported as not saved is undone for good: the old record written back after
// a failed sync, and the cut-off of an append whose sync failed, are synced too.
TEST(PowerCut, AChangeReportedNotSavedStaysUndone) {
    std::mt19937 random(20261221);
    for (const char* name : {"deposit", "open", "deposit in a large store"}) {
        SCOPED_TRACE(name);
        const auto ops = changingOperations();
        const auto op = *std::find_if(ops.begin(), ops.end(),
                                      [&](const ChangingOperation& o) { return o.name == name; });
        // The change's own sync fails; then, in the control, the undo's sync is left out.
        Fault failed = faultAt("fsync", 1, "once");
        Fault unsyncedUndo = failed;
        unsyncedUndo.kind2 = "fsync";
        unsyncedUndo.at2 = 2;
        unsyncedUndo.mode2 = "skip";
        for (const Fault& fault : {failed, unsyncedUndo}) {
            const bool control = !fault.kind2.empty();
            SCOPED_TRACE(control ? "undo not synced" : "undo synced");
            ProgramDir dir;
            prepare(dir, op);
            const RunResult run = tracedRun(dir, op, fault);
            ASSERT_EQ(occurrences(wordsOf(op, run), op.failures.front()), 1u) << wordsOf(op, run);
            PowerCutPlan plan = planFor(dir, op);
            plan.milestones = {{op.failures.front(), oldForms(op)}};
            // A change not saved has no line in the journal at any moment.
            plan.checkJournal = [](const std::optional<std::string>& /*store*/,
                                   const std::optional<std::string>& journal, std::size_t) {
                const std::string whole = wholeJournalLines(journal);
                return whole.size() > whole.find("\r\n") + 2
                           ? std::string("a line for a change not saved")
                           : std::string();
            };
            const PowerCutResult result = simulatePowerCuts(traceOf(dir), plan, random,
                                                            RANDOM_STATES);
            if (control) {
                EXPECT_GT(result.badStates, 0);
            } else {
                EXPECT_EQ(result.badStates, 0) << examples(result);
            }
        }
    }
}

// A close whose directory sync failed leaves its rename to chance; the next change to
// the new store syncs the directory before it is reported, so it cannot vanish with an
// old store brought back.
TEST(PowerCut, AChangeAfterAnUnconfirmedCloseMakesTheCloseLast) {
    std::mt19937 random(20261221);
    const std::string ann = storedRecord(1, "Ann", 'S', 100);
    const std::string cy = storedRecord(3, "Cy", 'S', 300);
    const std::string before = ann + storedRecord(2, "Bob", 'C', 200, 0xAB) + cy +
                               storedRecord(2, "Dup", 'C', 50);
    const std::string closed = ann + cy;
    const std::string deposited = storedRecord(1, "Ann", 'S', 125) + cy;
    for (const bool control : {false, true}) {
        SCOPED_TRACE(control ? "the deposit's directory sync left out" : "as built");
        ProgramDir dir;
        dir.writeStore(before);
        // The close syncs the scratch file, then the directory: the second sync fails.
        const RunResult close = tracedRun(dir, "6\n2\n\n8\n\n", faultAt("fsync", 2, "once"));
        ASSERT_NE(said(close.out).find(screen::DELETED_NOT_CONFIRMED), std::string::npos)
            << said(close.out);
        // The deposit syncs the store, then the directory; then the journal it makes, and
        // the directory again, which the control leaves out too.
        Fault skipped = faultAt("fsync", 2, "skip");
        skipped.kind2 = "fsync";
        skipped.at2 = 4;
        skipped.mode2 = "skip";
        const RunResult deposit = tracedRun(dir, "2\n1\n25\n\n8\n\n", control ? skipped : Fault{},
                                            {}, false);
        ASSERT_NE(said(deposit.out).find("Record Updated"), std::string::npos) << said(deposit.out);
        ASSERT_EQ(dir.store(), deposited);

        PowerCutPlan plan;
        plan.directory = fs::canonical(dir.path()).string();
        plan.initialFiles["account.dat"] = before;
        plan.allowedAtFirst = {before, closed};
        plan.milestones = {
            {"Record Deleted, but not confirmed on disk", {before, closed, deposited}},
            {"Record Updated", {deposited}}};
        const PowerCutResult result = simulatePowerCuts(traceOf(dir), plan, random, RANDOM_STATES);
        if (control) {
            EXPECT_GT(result.badStates, 0);
        } else {
            EXPECT_EQ(result.badStates, 0) << examples(result);
        }
    }
}

}  // namespace
