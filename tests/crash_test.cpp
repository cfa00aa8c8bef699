// SIGKILL strikes a close, a deposit, an open and a transfer on a store of thousands of
// records, at every watched write, sync and rename and at random moments; afterwards the
// store is whole, old or new (a transfer's once the next copy has settled its intent),
// and a leftover scratch file does not disturb the next run.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "tests/support/append_only.h"
#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;

constexpr int STORE_RECORDS = 3000;

std::string holderRecord(int i) {
    return storedRecord(i, "Holder " + std::to_string(i), i % 2 == 0 ? 'S' : 'C', i * 7,
                        static_cast<unsigned char>(i % 3 == 0 ? 0x5A : 0));
}

std::string storeWithout(int skipped) {
    std::string bytes;
    bytes.reserve(STORE_RECORDS * 64);
    for (int i = 1; i <= STORE_RECORDS; ++i) {
        if (i != skipped) bytes += holderRecord(i);
    }
    return bytes;
}

struct KilledOperation {
    std::string name;
    std::string input;
    std::string before;
    std::string after;
    std::string success;
    std::string journaled;  // what the operation's journal line holds after its time
};

std::vector<KilledOperation> killedOperations() {
    const std::string whole = storeWithout(0);
    std::string deposited = whole;
    const int target = STORE_RECORDS - 10;
    deposited.replace(static_cast<std::size_t>(target - 1) * 64, 64,
                      storedRecord(target, "Holder " + std::to_string(target), 'S', target * 7 + 5,
                                   static_cast<unsigned char>(target % 3 == 0 ? 0x5A : 0)));
    return {
        {"close", "6\n11\n\n8\n\n", whole, storeWithout(11), screen::DELETED,
         ",tallykeep,close,11,Holder 11,C,77,,,,\r\n"},
        {"deposit", "2\n" + std::to_string(target) + "\n5\n\n8\n\n", whole, deposited,
         screen::UPDATED,
         ",tallykeep,deposit," + std::to_string(target) + ",Holder " + std::to_string(target) +
             ",S," + std::to_string(target * 7 + 5) + ",5,,,\r\n"},
        {"open", "1\n9000\nNew Holder\nS\n40\n\n8\n\n", whole,
         whole + storedRecord(9000, "New Holder", 'S', 40), screen::CREATED,
         ",tallykeep,open,9000,New Holder,S,40,,,,\r\n"},
    };
}

// Whether the store a kill left behind is whole, old or new, and a clean close run on it
// afterwards works and removes any leftover scratch file.
void expectWholeStoreAndHarmlessLeftover(const ProgramDir& dir, const KilledOperation& op,
                                         int& leftovers) {
    const auto store = dir.store();
    ASSERT_TRUE(store.has_value()) << "the store is gone";
    const bool isOld = *store == op.before;
    const bool isNew = *store == op.after;
    ASSERT_TRUE(isOld || isNew) << "a torn store of " << store->size() << " bytes";
    if (dir.holdsScratchFile()) ++leftovers;
    // A whole journal line tells of a change the store holds.
    const auto journal = dir.readFile("account.log");
    if (journal && journal->find(op.journaled) != std::string::npos) {
        EXPECT_TRUE(isNew) << "the journal tells of a change the store does not hold";
    }

    const int next = 20;
    const RunResult again = dir.run(mainProgram(), "6\n" + std::to_string(next) + "\n\n8\n\n");
    EXPECT_EQ(said(again.out), screen::ACCOUNT_PROMPT + screen::DELETED);
    EXPECT_TRUE(sameStore(dir.store(), withoutAccount(*store, next)));
    EXPECT_FALSE(dir.holdsScratchFile());
    // The next change cut off any torn line; the journal agrees with the store, at most
    // missing the killed change. The store is from before the journal, so its records
    // are ones the journal never mentions: that is all the check may find.
    RunOptions check;
    check.arguments = {"--check"};
    const RunResult checked = dir.run(mainProgram(), "", check);
    EXPECT_EQ(checked.exitStatus, 1) << checked.out;
    EXPECT_EQ(checked.out.find("account.log line"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("torn"), std::string::npos) << checked.out;
}

// The kills test what reaches the disk, which the sanitizers do not change; under them
// each run costs many times more, so the crash test runs in the plain build only.
#define SKIP_IN_SANITIZER_BUILD() \
    if (TALLYKEEP_SANITIZER_BUILD) GTEST_SKIP() << "the crash test runs in the plain build"

TEST(Crash, KillsAtEveryWriteSyncAndRenameLeaveAWholeStore) {
    SKIP_IN_SANITIZER_BUILD();
    const char* const kinds[] = {"open", "tmpfile", "write",     "fsync", "rename",
                                 "link", "unlink",  "ftruncate", "close"};
    long kills = 0;
    int leftovers = 0;
    for (const KilledOperation& op : killedOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        dir.writeStore(op.before);
        FaultReport clean;
        runWithFault(dir, mainProgram(), op.input, Fault{}, &clean);
        ASSERT_TRUE(sameStore(dir.store(), op.after));
        for (const char* kind : kinds) {
            for (long at = 1; at <= clean.calls[kind]; ++at) {
                for (const char* mode : {"kill-before", "kill-after"}) {
                    SCOPED_TRACE(std::string(kind) + " #" + std::to_string(at) + " " + mode);
                    dir.writeStore(op.before);
                    const RunResult run = runWithFault(dir, mainProgram(), op.input,
                                                       faultAt(kind, at, mode));
                    ASSERT_EQ(run.signal, SIGKILL);
                    // Told done only once the change is on disk: a kill after the
                    // message (at a descriptor's close) finds the new store.
                    if (occurrences(said(run.out), op.success) > 0) {
                        EXPECT_TRUE(sameStore(dir.store(), op.after));
                    }
                    ++kills;
                    expectWholeStoreAndHarmlessLeftover(dir, op, leftovers);
                }
            }
        }
    }
    std::cout << "[ crash    ] " << kills << " kills at chosen calls, " << leftovers
              << " left a scratch file\n";
    EXPECT_GT(kills, 0);
}

// Every way of making a store: the first account with unnamed files, without them and
// without /proc, the first record into an empty store and over a torn tail, and the new
// store a close puts behind a symbolic link. A kill at any moment leaves the
// old store (or none) or a whole new one, never an empty store that the other choices
// would take for a register.
TEST(Crash, KillsWhileAStoreIsMadeLeaveTheOldOrAWholeNewOne) {
    SKIP_IN_SANITIZER_BUILD();
    long kills = 0;
    for (const ChangingOperation& op : changingOperations()) {
        if (op.name.rfind("open the first account", 0) != 0 &&
            op.name != "open into an empty store" && op.name != "open over a torn tail" &&
            op.name != "close through a symbolic link") {
            continue;
        }
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        prepare(dir, op);
        FaultReport clean;
        runOperation(dir, op, Fault{}, &clean);
        ASSERT_EQ(dir.store(), op.after);
        for (const auto& [kind, calls] : clean.calls) {
            for (long at = 1; at <= calls; ++at) {
                for (const char* mode : {"kill-before", "kill-after"}) {
                    SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + mode);
                    prepare(dir, op);
                    const RunResult run = runOperation(dir, op, faultAt(kind, at, mode));
                    ASSERT_EQ(run.signal, SIGKILL);
                    ++kills;
                    const auto store = dir.store();
                    EXPECT_TRUE(holdsOld(store, op) || store == op.after)
                        << sameStore(store, op.after).message();
                    if (!op.linkedTo.empty()) {
                        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "account.dat"));
                    }
                }
            }
        }
    }
    std::cout << "[ crash    ] " << kills << " kills while a store was made\n";
    EXPECT_GT(kills, 0);
}

// A journal cut at every length, as a crash may leave it: the next change cuts only the
// bytes after its last CRLF, whatever they hold, and appends its line after every whole
// line the journal held, a hand-edited one with an unclosed quote and one whose quotes
// hold a line feed among them.
TEST(Crash, AJournalCutAtEveryLengthLosesOnlyItsTornTail) {
    const std::string header =
        "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
        "old_balance\r\n";
    // A journal cut before its header's end is made anew, with the header of today's.
    const std::string newHeader =
        "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
        "old_balance,other_account,memo,date\r\n";
    const std::string journal = header +
                                "2026-01-02T03:04:05Z,ann,tallykeep,open,5,Ann,S,100,,,,\r\n"
                                "2026-01-02T03:04:06Z,ann,tallykeep,open,6,\"Bo,C,7,,,,\r\n"
                                "2026-01-02T03:04:07Z,ann,tallykeep,open,7,\"C\ny\",C,7,,,,\r\n"
                                "2026-01-02T03:04:08Z,ann,tallykeep,deposit,5,Ann,S,101,1,,,\r\n";
    const std::string store = storedRecord(5, "Ann", 'S', 101);
    const std::string deposited = ",tallykeep,deposit,5,Ann,S,103,2,,,\r\n";
    ProgramDir dir;
    for (std::size_t length = 0; length <= journal.size(); ++length) {
        SCOPED_TRACE("the journal cut to " + std::to_string(length) + " bytes");
        const std::string cut = journal.substr(0, length);
        const std::size_t lastEnd = cut.rfind("\r\n");
        const std::size_t tail = lastEnd == std::string::npos ? 0 : lastEnd + 2;
        // A tail that holds a line feed is no piece a crash left: it stays, and the new
        // line starts on a line of its own.
        const std::string kept = cut.find('\n', tail) != std::string::npos ? cut + "\r\n"
                                 : lastEnd == std::string::npos            ? newHeader
                                                                           : cut.substr(0, tail);
        dir.writeStore(store);
        dir.writeFile("account.log", cut);
        const RunResult run = dir.run(mainProgram(), "2\n5\n2\n\n8\n\n");
        ASSERT_EQ(said(run.out).find("journal"), std::string::npos) << said(run.out);
        const auto after = dir.readFile("account.log");
        ASSERT_TRUE(after);
        ASSERT_EQ(after->substr(0, kept.size()), kept);
        // The new line after them: the time, the user and what this deposit did.
        const std::string added = after->substr(kept.size());
        ASSERT_EQ(added.find("\r\n"), added.size() - 2) << added;
        // An old journal's line keeps its form; a new one has the memo, the date and the
        // other account, empty.
        EXPECT_TRUE(added.ends_with(lastEnd == std::string::npos
                                        ? deposited.substr(0, deposited.size() - 2) + ",,,\r\n"
                                        : deposited))
            << added;
        ASSERT_GT(added.size(), 21u);
        EXPECT_EQ(added[20], ',') << added;
    }
}

TEST(Crash, KillsAtRandomMomentsLeaveAWholeStore) {
    SKIP_IN_SANITIZER_BUILD();
    constexpr int RUNS_PER_OPERATION = 200;
    std::mt19937 random(20261221);
    int inSpan = 0;
    int runs = 0;
    int leftovers = 0;
    for (const KilledOperation& op : killedOperations()) {
        SCOPED_TRACE(op.name);
        ProgramDir dir;
        dir.writeStore(op.before);
        FaultReport clean;
        runWithFault(dir, mainProgram(), op.input, Fault{}, &clean);
        ASSERT_TRUE(sameStore(dir.store(), op.after));
        // From the first write to the last watched call of a clean run.
        const long span = std::max(20L, clean.spanUs);
        std::uniform_int_distribution<long> delay(0, span);
        const int inSpanBefore = inSpan;
        for (int i = 0; i < RUNS_PER_OPERATION; ++i) {
            dir.writeStore(op.before);
            Fault fault;
            fault.killDelayUs = delay(random);
            SCOPED_TRACE("kill after " + std::to_string(fault.killDelayUs) + " us");
            const RunResult run = runWithFault(dir, mainProgram(), op.input, fault);
            ++runs;
            const bool succeeded = occurrences(said(run.out), op.success) == 1;
            if (run.signal == SIGKILL && !succeeded) {
                ++inSpan;
            } else if (run.signal == 0) {
                EXPECT_TRUE(succeeded) << said(run.out);
            }
            expectWholeStoreAndHarmlessLeftover(dir, op, leftovers);
        }
        std::cout << "[ crash    ] " << op.name << ": " << inSpan - inSpanBefore << " of "
                  << RUNS_PER_OPERATION << " runs killed within its " << clean.spanUs
                  << " us from the first write to the success message\n";
    }
    std::cout << "[ crash    ] " << runs << " runs with a timed kill, " << inSpan
              << " killed between the first write and the success message, " << leftovers
              << " left a scratch file\n";
    EXPECT_GT(inSpan, runs / 10);
}

// ---- a transfer: both records or neither, once the next copy has opened the register

struct KilledTransfer {
    std::vector<std::string> arguments;
    std::string before;
    std::string after;
    std::string success;
};

KilledTransfer killedTransfer() {
    KilledTransfer transfer;
    const int from = 11;
    const int to = STORE_RECORDS - 10;
    transfer.arguments = {"transfer", std::to_string(from), std::to_string(to), "5"};
    transfer.before = storeWithout(0);
    transfer.after = transfer.before;
    for (const auto& [number, balance] :
         {std::pair{from, from * 7 - 5}, std::pair{to, to * 7 + 5}}) {
        transfer.after.replace(
            static_cast<std::size_t>(number - 1) * 64, 64,
            storedRecord(number, "Holder " + std::to_string(number), number % 2 == 0 ? 'S' : 'C',
                         balance, static_cast<unsigned char>(number % 3 == 0 ? 0x5A : 0)));
    }
    transfer.success = "transfer " + std::to_string(from) + " " + std::to_string(to) +
                       ": balances " + std::to_string(from * 7 - 5) + " " +
                       std::to_string(to * 7 + 5) + "\n";
    return transfer;
}

void prepareTransfer(const ProgramDir& dir, const KilledTransfer& transfer) {
    dir.writeStore(transfer.before);
}

// Whether the store ends with a piece after its last whole record: a transfer left
// interrupted, for the next opening to settle.
bool pieceLeft(const ProgramDir& dir, const std::string& name = "account.dat") {
    return dir.readFile(name).value_or("").size() % 64 != 0;
}

// Settles what a killed transfer left with --check: the register old or new, the journal
// (which the run started) with both of its lines or neither; new when the result was out.
// The register is from before the journal, so its records are ones the journal never
// mentions: that is all the check may find.
void expectSettledTransfer(const ProgramDir& dir, const KilledTransfer& transfer, bool reported,
                           int& settled) {
    if (pieceLeft(dir)) ++settled;
    RunOptions check;
    check.arguments = {"--check"};
    const RunResult checked = dir.run(mainProgram(), "", check);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.out.find("account.log line"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("torn"), std::string::npos) << checked.out;
    EXPECT_FALSE(pieceLeft(dir));
    const auto store = dir.store();
    const bool isNew = store == transfer.after;
    EXPECT_TRUE(isNew || store == transfer.before) << "one side without the other";
    EXPECT_TRUE(isNew || !reported) << "a transfer reported made is lost";
    const std::string journal = dir.readFile("account.log").value_or("");
    EXPECT_EQ(occurrences(journal, ",transfer-out,"), isNew ? 1u : 0u);
    EXPECT_EQ(occurrences(journal, ",transfer-in,"), isNew ? 1u : 0u);
}

std::string transferScript(const ProgramDir& dir, const KilledTransfer& transfer) {
    ChangingOperation op;
    op.arguments = transfer.arguments;
    prepare(dir, op);
    return programFor(dir, op);
}

TEST(Crash, KillsAtEveryCallOfATransferLeaveBothSidesOrNeither) {
    SKIP_IN_SANITIZER_BUILD();
    const KilledTransfer transfer = killedTransfer();
    ProgramDir dir;
    const std::string program = transferScript(dir, transfer);
    prepareTransfer(dir, transfer);
    FaultReport clean;
    const RunResult cleanRun = runWithFault(dir, program, "", Fault{}, &clean);
    ASSERT_EQ(cleanRun.out, transfer.success) << cleanRun.err;
    ASSERT_TRUE(sameStore(dir.store(), transfer.after));
    long kills = 0;
    int settled = 0;
    for (const auto& [kind, calls] : clean.calls) {
        for (long at = 1; at <= calls; ++at) {
            for (const char* mode : {"kill-before", "kill-after"}) {
                SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + mode);
                prepareTransfer(dir, transfer);
                const RunResult run = runWithFault(dir, program, "", faultAt(kind, at, mode));
                ASSERT_EQ(run.signal, SIGKILL);
                ++kills;
                expectSettledTransfer(dir, transfer, run.out == transfer.success, settled);
            }
        }
    }
    std::cout << "[ crash    ] " << kills << " kills in a transfer, " << settled
              << " left a piece that the next copy settled\n";
    EXPECT_GT(settled, 0);
}

TEST(Crash, KillsAtRandomMomentsOfATransferLeaveBothSidesOrNeither) {
    SKIP_IN_SANITIZER_BUILD();
    constexpr int RUNS = 100;
    std::mt19937 random(20270101);
    const KilledTransfer transfer = killedTransfer();
    ProgramDir dir;
    const std::string program = transferScript(dir, transfer);
    prepareTransfer(dir, transfer);
    FaultReport clean;
    runWithFault(dir, program, "", Fault{}, &clean);
    std::uniform_int_distribution<long> delay(0, std::max(20L, clean.spanUs));
    int settled = 0;
    for (int i = 0; i < RUNS; ++i) {
        prepareTransfer(dir, transfer);
        Fault fault;
        fault.killDelayUs = delay(random);
        SCOPED_TRACE("kill after " + std::to_string(fault.killDelayUs) + " us");
        const RunResult run = runWithFault(dir, program, "", fault);
        expectSettledTransfer(dir, transfer, run.out == transfer.success, settled);
    }
    std::cout << "[ crash    ] " << RUNS << " transfers killed at random, " << settled
              << " left a piece that the next copy settled\n";
}

// ---- a register with two names, and an append-only journal

constexpr std::string_view JOURNAL_HEADER_LINE =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";

const std::string OTHER_JOURNAL_REFUSAL =
    "tallykeep: other.dat: an interrupted transfer's lines are in the journal of another name "
    "of this register (a hard link): open it by the name the transfer was made under\n";

// The transfer, on the small store, whose second record numbered 2 lies before the
// payer's: the first one is credited.
KilledTransfer smallTransferToAnEarlierPayee() {
    const std::string dup = storedRecord(2, "Dup", 'C', 50);
    const std::string cy = storedRecord(3, "Cy", 'S', 300);
    KilledTransfer transfer;
    transfer.arguments = {"transfer", "1", "2", "50"};
    transfer.before = storedRecord(2, "Bob", 'C', 200, 0xAB) + storedRecord(1, "Ann", 'S', 100) +
                      dup + cy;
    transfer.after = storedRecord(2, "Bob", 'C', 250, 0xAB) + storedRecord(1, "Ann", 'S', 50) +
                     dup + cy;
    transfer.success = "transfer 1 2: balances 50 250\n";
    return transfer;
}

// A register that is also "other.dat" (a hard link), whose journal under that name is
// "other.log": a transfer made as "account.dat" and killed at every watched call is never
// settled under the other name, only refused there with one line that says why, the
// register's bytes untouched; under its own name it settles, both sides or neither.
TEST(Crash, AKilledTransferOnAHardLinkedRegisterSettlesOnlyUnderItsOwnName) {
    SKIP_IN_SANITIZER_BUILD();
    const KilledTransfer transfer = smallTransferToAnEarlierPayee();
    ProgramDir dir;
    const std::string program = transferScript(dir, transfer);
    const auto prepareLinked = [&] {
        for (const char* name : {"account.dat", "other.dat"}) {
            fs::remove(dir.path() / name);
        }
        dir.writeStore(transfer.before);
        fs::create_hard_link(dir.path() / "account.dat", dir.path() / "other.dat");
        // A journal under the other name too, made before: no file of its own, but not
        // the one the transfer's piece names.
        dir.writeFile("other.log", std::string(JOURNAL_HEADER_LINE));
    };
    prepareLinked();
    FaultReport clean;
    const RunResult cleanRun = runWithFault(dir, program, "", Fault{}, &clean);
    ASSERT_EQ(cleanRun.out, transfer.success) << cleanRun.err;
    ASSERT_TRUE(sameStore(dir.readFile("other.dat"), transfer.after));
    RunOptions underOtherName;
    underOtherName.arguments = {"-f", "other.dat", "--export-csv"};
    long kills = 0;
    int refused = 0;
    int settled = 0;
    for (const auto& [kind, calls] : clean.calls) {
        for (long at = 1; at <= calls; ++at) {
            for (const char* mode : {"kill-before", "kill-after"}) {
                SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + mode);
                prepareLinked();
                const RunResult run = runWithFault(dir, program, "", faultAt(kind, at, mode));
                ASSERT_EQ(run.signal, SIGKILL);
                ++kills;
                const auto left = dir.readFile("other.dat");
                const RunResult other = dir.run(mainProgram(), "", underOtherName);
                if (pieceLeft(dir, "other.dat")) {
                    ++refused;
                    EXPECT_EQ(other.exitStatus, 1);
                    EXPECT_EQ(other.err, OTHER_JOURNAL_REFUSAL);
                    EXPECT_EQ(dir.readFile("other.dat"), left) << "half settled under another name";
                    EXPECT_EQ(dir.readFile("other.log").value_or("").find(",transfer-"),
                              std::string::npos);
                } else {
                    EXPECT_EQ(other.exitStatus, 0) << other.err;
                }
                const int settledBefore = settled;
                expectSettledTransfer(dir, transfer, run.out == transfer.success, settled);
                EXPECT_EQ(settled > settledBefore,
                          pieceLeft(dir, "other.dat") || left != dir.store());
                EXPECT_EQ(dir.readFile("other.dat"), dir.store()) << "the two names part";
            }
        }
    }
    std::cout << "[ crash    ] " << kills << " kills in a transfer on a register with two names, "
              << refused << " refused under the other name and settled under its own\n";
    EXPECT_GT(refused, 0);
}

// An append-only journal (chattr +a) keeps every byte written to it: a transfer killed at
// every watched call, then settled by --check, has its two lines in it once or not at
// all, and the check finds the journal in agreement with the register.
TEST(Crash, AnAppendOnlyJournalGetsAKilledTransfersLinesOnce) {
    SKIP_IN_SANITIZER_BUILD();
    const KilledTransfer transfer = killedTransfer();
    ProgramDir dir;
    const std::string program = transferScript(dir, transfer);
    const fs::path journal = dir.path() / "account.log";
    const std::string header(JOURNAL_HEADER_LINE);
    dir.writeFile("account.log", header);
    if (!setAppendOnly(journal, true)) {
        GTEST_SKIP() << "no append-only files here (it takes root and a file system with them)";
    }
    // The journal is made afresh, in place, before each run.
    Fault keep;
    keep.keepJournal = true;
    const auto prepareAppendOnly = [&] {
        EXPECT_TRUE(setAppendOnly(journal, false));
        dir.writeFile("account.log", header);
        EXPECT_TRUE(setAppendOnly(journal, true));
        prepareTransfer(dir, transfer);
    };
    prepareAppendOnly();
    FaultReport clean;
    const RunResult cleanRun = runWithFault(dir, program, "", keep, &clean);
    ASSERT_EQ(cleanRun.out, transfer.success) << cleanRun.err;
    long kills = 0;
    int settled = 0;
    for (const auto& [kind, calls] : clean.calls) {
        for (long at = 1; at <= calls; ++at) {
            for (const char* mode : {"kill-before", "kill-after"}) {
                SCOPED_TRACE(kind + " #" + std::to_string(at) + " " + mode);
                prepareAppendOnly();
                Fault fault = faultAt(kind, at, mode);
                fault.keepJournal = true;
                const RunResult run = runWithFault(dir, program, "", fault);
                ASSERT_EQ(run.signal, SIGKILL);
                ++kills;
                expectSettledTransfer(dir, transfer, run.out == transfer.success, settled);
            }
        }
    }
    EXPECT_TRUE(setAppendOnly(journal, false));
    std::cout << "[ crash    ] " << kills << " kills in a transfer with an append-only journal, "
              << settled << " left a piece that the next copy settled\n";
    EXPECT_GT(settled, 0);
}

// A transfer killed after its commit, whose records were changed since by other means (a
// record's number, or a balance neither old nor new): its piece is no longer this
// register's, and it is left as it is, every job refused, nothing settled.
TEST(Crash, AKilledTransfersPieceIsLeftWhenItsRecordsChangedSince) {
    const ChangingOperation transfer = smallTransfer();
    const std::string refusal =
        "tallykeep: account.dat: an interrupted transfer does not match the register's records "
        "or its journal; it is left for you to look at (--check tells what it holds)\n";
    for (const std::string& changed :
         {storedRecord(7, "Ann", 'S', 100), storedRecord(1, "Ann", 'S', 77)}) {
        ProgramDir dir;
        leaveInterruptedTransfer(dir, transfer, 2);
        std::string store = dir.store().value();
        ASSERT_EQ(store.size() % 64, 60u);
        store.replace(0, 64, changed);
        {
            // In place, beside the journal the piece names.
            std::fstream out(dir.path() / "account.dat",
                             std::ios::binary | std::ios::in | std::ios::out);
            out.write(store.data(), static_cast<std::streamsize>(store.size()));
        }
        RunOptions options;
        options.arguments = {"--export-csv"};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(dir.store(), store) << "a piece not matching its records was settled";
    }
}

}  // namespace
