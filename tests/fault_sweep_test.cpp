// Every watched call that a changing operation makes is failed in turn, once and from
// then on; after each run the operation has either said it succeeded and the store holds
// the new records, or said it failed and the store holds the old ones.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"
#include "tests/support/screen_texts.h"

namespace {

// The promise for an option run, which says on standard output that it is done (status
// 0, perhaps with the warning that the journal lacks it) or on standard error that it
// failed (status 1) or is not confirmed on disk. A transfer refused because its journal
// cannot take its lines names the journal; one made whose records or the cut of its
// piece could not be confirmed says so, and leaves its piece for the next copy, which
// completes it; so does one refused whose piece could not be cut off, and the next copy
// cuts it.
const std::string TRANSFER_NOT_MADE = " (the transfer is not made)\n";
const std::string MADE_NOT_CONFIRMED = ": the change is made but not confirmed on disk: ";

void expectAllowedOptionOutcome(const ProgramDir& dir, const ChangingOperation& op,
                                const RunResult& run, const std::string& reason) {
    EXPECT_EQ(run.signal, 0);
    const bool pieceLeft = settleLeftTransfer(dir, op);
    EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
    // A command's change made without its journal line, or a transfer's records not
    // confirmed on disk, is said on standard error, status 0.
    const bool madeNotJournaled = run.out == op.success &&
                                  run.err.find(": the change is made but not in the journal: ") !=
                                      std::string::npos;
    const bool madeNotConfirmed = run.out == op.success &&
                                  run.err.find(MADE_NOT_CONFIRMED) != std::string::npos;
    EXPECT_TRUE(!madeNotConfirmed ||
                run.err == "tallykeep: account.dat" + MADE_NOT_CONFIRMED + reason + "\n")
        << run.err;
    if (run.exitStatus == 0 || madeNotJournaled || madeNotConfirmed) {
        EXPECT_EQ(run.out, op.success);
        EXPECT_TRUE(run.err.empty() ||
                    run.err.starts_with("tallykeep: the import is not in the journal: ") ||
                    madeNotJournaled || madeNotConfirmed)
            << run.err;
        EXPECT_TRUE(sameStore(dir.store(), op.after));
    } else {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        if (!op.unconfirmed.empty() && run.err.starts_with(op.unconfirmed)) {
            EXPECT_EQ(run.err, op.unconfirmed + reason + "\n");
            EXPECT_TRUE(sameStore(dir.store(), op.after));
            EXPECT_FALSE(pieceLeft);
        } else {
            bool told = false;
            for (const std::string& failure : op.failures) {
                told = told || run.err == failure + reason + "\n" ||
                       (failure.ends_with(".log: ") &&
                        run.err == failure + reason + TRANSFER_NOT_MADE);
            }
            EXPECT_TRUE(told) << run.err;
            EXPECT_TRUE(holdsOld(dir.store(), op)) << sameStore(dir.store(), op.before).message();
        }
    }
    expectJournalKeepsToTheStore(dir, op, wordsOf(op, run));
}

// The promise, checked after one run: success and the new records, failure and the old
// ones, or (for closing only) the new records not confirmed on disk. `reason` is the
// text the failure must give, when the run failed through the injected error.
void expectAllowedOutcome(const ProgramDir& dir, const ChangingOperation& op, const RunResult& run,
                          const std::string& reason) {
    if (!op.arguments.empty()) {
        expectAllowedOptionOutcome(dir, op, run, reason);
        return;
    }
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.substr(0, MENU.size()), MENU);
    const std::string ending = MENU + CREDITS;
    EXPECT_TRUE(run.out.size() >= ending.size() &&
                run.out.compare(run.out.size() - ending.size(), ending.size(), ending) == 0);
    EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
    if (!op.linkedTo.empty()) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "account.dat")) << "the link is gone";
    }
    struct stat st {};
    if (op.foreignOwner && ::geteuid() == 0 &&
        ::stat((dir.path() / "account.dat").c_str(), &st) == 0) {
        EXPECT_NE(st.st_uid, 0u) << "the store changed hands";
    }

    // An operation that failed before its dialogue leaves the rest of the input to the
    // menu; the inputs are chosen so that what the menu makes of it changes nothing.
    const std::string words = said(run.out);
    const std::size_t successes = occurrences(words, op.success);
    std::size_t failures = 0;
    for (const std::string& failure : op.failures) failures += occurrences(words, failure);
    const std::size_t unconfirmed = op.unconfirmed.empty() ? 0 : occurrences(words, op.unconfirmed);
    ASSERT_EQ(successes + failures + unconfirmed, 1u) << words;
    if (failures == 0) {
        EXPECT_EQ(dir.store(), op.after);
    } else {
        EXPECT_TRUE(holdsOld(dir.store(), op)) << sameStore(dir.store(), op.before).message();
        const bool openFailed = occurrences(words, screen::OPEN_FAILURE) == 1;
        if (!openFailed) {
            EXPECT_NE(words.find(reason), std::string::npos) << words;
        }
    }
    // The open failure's reason goes to standard error, once for each time it is said;
    // nothing else does.
    std::string reasons;
    for (std::size_t n = occurrences(run.out, screen::OPEN_FAILURE); n > 0; --n) {
        reasons += "tallykeep: account.dat: " + reason + "\n";
    }
    EXPECT_EQ(run.err, reasons);
    if (unconfirmed == 1) {
        EXPECT_NE(words.find(op.unconfirmed + reason), std::string::npos) << words;
    }
    expectJournalKeepsToTheStore(dir, op, words);
}

TEST(FaultSweep, EveryFailedCallLeavesTheOldOrTheNewStore) {
    struct Variant {
        const char* mode;
        const char* error;
        int errorNumber;
    };
    const Variant variants[] = {{"once", "ENOSPC", ENOSPC}, {"always", "EIO", EIO}};
    long totalInjected = 0;
    long totalRuns = 0;
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        prepare(dir, op);
        FaultReport clean;
        const RunResult cleanRun = runOperation(dir, op, Fault{}, &clean);
        ASSERT_TRUE(clean.present);
        ASSERT_EQ(occurrences(cleanRun.out, op.success), 1u) << wordsOf(op, cleanRun);
        ASSERT_EQ(dir.store(), op.after);

        std::string summary;
        for (const std::string& kind : faultKinds()) {
            const long calls = clean.calls[kind];
            long injected = 0;
            for (long at = 1; at <= calls; ++at) {
                for (const Variant& variant : variants) {
                    SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + variant.mode);
                    prepare(dir, op);
                    FaultReport report;
                    const Fault fault = faultAt(kind, at, variant.mode, variant.error);
                    const RunResult run = runOperation(dir, op, fault, &report);
                    EXPECT_GE(report.injected, 1) << "the fault was never reached";
                    expectAllowedOutcome(dir, op, run, std::strerror(variant.errorNumber));
                    injected += report.injected;
                    ++totalRuns;
                }
            }
            if (calls > 0) summary += " " + kind + ":" + std::to_string(injected);
            totalInjected += injected;
        }
        std::cout << "[ sweep    ] " << op.name << " injected" << summary << "\n";
    }
    std::cout << "[ sweep    ] " << totalInjected << " faults injected in " << totalRuns
              << " runs\n";
    EXPECT_GT(totalInjected, 0);
}

TEST(FaultSweep, ShortWritesAreCompleted) {
    long shortened = 0;
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        prepare(dir, op);
        FaultReport clean;
        runOperation(dir, op, Fault{}, &clean);
        for (long at = 1; at <= clean.calls["write"]; ++at) {
            SCOPED_TRACE("write #" + std::to_string(at) + " short");
            prepare(dir, op);
            FaultReport report;
            const RunResult run = runOperation(dir, op, faultAt("write", at, "short"), &report);
            EXPECT_EQ(report.injected, 1);
            EXPECT_EQ(occurrences(wordsOf(op, run), op.success), 1u) << wordsOf(op, run);
            EXPECT_TRUE(sameStore(dir.store(), op.after));
            EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
            shortened += report.injected;
        }
    }
    std::cout << "[ sweep    ] " << shortened << " short writes completed\n";
}

// A write or sync fails, or a write comes out short and the rest fails: the promise
// holds. Then, while the program puts things back, one more call fails from then on:
// when that call is the undo itself (the truncation of an appended record, the write of
// the old record back, the removal of a store it had just created), the store may keep
// the whole new record although the operation said it failed. No record is lost or torn
// either way, and a scratch file is left behind only when its removal failed.
TEST(FaultSweep, AFailingRecoveryStillLeavesTheOldOrTheNewStore) {
    long runs = 0;
    long undone = 0;
    long notUndone = 0;
    for (const ChangingOperation& op : changingOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        prepare(dir, op);
        FaultReport clean;
        runOperation(dir, op, Fault{}, &clean);
        std::vector<Fault> firsts;
        for (long at = 1; at <= clean.calls["write"]; ++at) {
            firsts.push_back(faultAt("write", at, "once"));
            Fault torn = faultAt("write", at, "short");
            torn.kind2 = "write";
            torn.at2 = at + 1;
            torn.mode2 = "once";
            firsts.push_back(torn);
        }
        for (long at = 1; at <= clean.calls["fsync"]; ++at) {
            firsts.push_back(faultAt("fsync", at, "once"));
        }
        for (const Fault& first : firsts) {
            SCOPED_TRACE(first.kind + " #" + std::to_string(first.at) + " " + first.mode);
            prepare(dir, op);
            FaultReport failed;
            const RunResult firstRun = runOperation(dir, op, first, &failed);
            expectAllowedOutcome(dir, op, firstRun, std::strerror(EIO));
            if (!first.kind2.empty()) continue;
            // Every call made from the failure on is a recovery call that can fail too.
            for (const std::string& kind : faultKinds()) {
                for (long at = clean.calls[kind] == failed.calls[kind] ? failed.calls[kind] + 1 : 1;
                     at <= failed.calls[kind]; ++at) {
                    if (kind == first.kind && at <= first.at) continue;
                    SCOPED_TRACE("then " + kind + " #" + std::to_string(at) + " always");
                    Fault both = first;
                    both.kind2 = kind;
                    both.at2 = at;
                    prepare(dir, op);
                    const RunResult run = runOperation(dir, op, both);
                    ++runs;
                    const std::string words = wordsOf(op, run);
                    // A transfer's piece whose cut failed stays; the next copy settles it.
                    settleLeftTransfer(dir, op);
                    const auto store = dir.store();
                    // A scratch file that cannot be removed stays; the next close removes it.
                    if (kind != "unlink") {
                        EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
                    }
                    if (occurrences(words, op.success) == 1) {
                        EXPECT_TRUE(sameStore(store, op.after));
                        continue;
                    }
                    if (holdsOld(store, op)) {
                        ++undone;
                        continue;
                    }
                    ++notUndone;
                    const bool emptyInsteadOfNone = !op.before && store == std::string();
                    EXPECT_TRUE(store == op.after || emptyInsteadOfNone)
                        << sameStore(store, op.after).message() << "; said: " << words;
                }
            }
        }
    }
    std::cout << "[ sweep    ] " << runs << " runs with a failing recovery: " << undone
              << " left the old store, " << notUndone << " could not undo the change\n";
}

}  // namespace

namespace {

// The backup, every watched call failed in turn, once and from then on, with the
// backup's copies, its scratch directory and the directory holding it watched: the name
// holds the whole older pair or the whole new pair; done means the new pair, status 0
// and nothing said but the result; and the sync of the directory that holds the backup,
// after its rename, is one of the calls the sweep fails.
TEST(FaultSweep, EveryFailedCallOfABackupLeavesTheOldOrTheNewPair) {
    namespace fs = std::filesystem;
    const std::string store = std::string(64, 'r');
    const std::string journal = "journal\r\n";
    const auto filesIn = [](const fs::path& directory) {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = std::string(
                std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    // Named apart from account.dat, so the journal stays: a run with the injector makes
    // account.log afresh.
    const std::map<std::string, std::string> older = {{"books.dat", "old"}};
    const std::map<std::string, std::string> fresh = {{"books.dat", store}, {"books.log", journal}};
    const auto prepareBackup = [&](const ProgramDir& dir) {
        dir.writeFile("books.dat", store);
        dir.writeFile("books.log", journal);
        const fs::path backup = dir.path().parent_path() / "backup";
        fs::remove_all(backup);
        fs::create_directory(backup);
        std::ofstream(backup / "books.dat") << "old";
        const fs::path script = dir.path().parent_path() / "backup.sh";
        std::ofstream(script) << "#!/bin/sh\nexec '" << mainProgram()
                              << "' -f books.dat backup ../backup --force\n";
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    };
    const std::vector<std::string> watch = {"TALLYKEEP_FAULT_WATCH_DIRS=..",
                                            "TALLYKEEP_FAULT_WATCH_NAMES=books.dat"};
    {
        ProgramDir dir;
        const std::string script = prepareBackup(dir);
        Fault count;
        count.environment = watch;
        FaultReport report;
        const RunResult run = runWithFault(dir, script, "", count, &report);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Each copy, the scratch directory, and the directory holding the backup.
        EXPECT_EQ(report.calls["fsync"], 4);
    }
    for (const std::string& kind : faultKinds()) {
        for (const char* mode : {"once", "always"}) {
            for (long at = 1;; ++at) {
                SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + mode);
                ProgramDir dir;
                const std::string script = prepareBackup(dir);
                Fault fault = faultAt(kind, at, mode);
                fault.environment = watch;
                FaultReport report;
                const RunResult run = runWithFault(dir, script, "", fault, &report);
                EXPECT_EQ(run.signal, 0);
                const std::map<std::string, std::string> held = filesIn(dir.path().parent_path() /
                                                                        "backup");
                EXPECT_TRUE(held == older || held == fresh) << testing::PrintToString(held);
                if (run.exitStatus == 0) {
                    EXPECT_EQ(held, fresh);
                    EXPECT_EQ(run.err, "");
                } else {
                    EXPECT_EQ(run.exitStatus, 1);
                    EXPECT_TRUE(run.err.starts_with("tallykeep: ")) << run.err;
                    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                }
                if (report.injected == 0) break;
            }
        }
    }
}

}  // namespace
