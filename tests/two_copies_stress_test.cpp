// Many copies of both programs on one register at once, each for many short sessions of
// random choices, with pauses at the prompts and now and then a copy stopped (as Ctrl-Z
// stops it) at a prompt, and transfers between the shared accounts from the command line
// among them. Whatever a copy reported as done must be in the final register exactly once,
// nothing it did not report may be, no choice may be refused as busy, and the total of the
// shared accounts moves only by the deposits and withdrawals, never by a transfer.
// Then a register with two names (a hard link), two copies under each, transfers killed now
// and then among the menu's deposits: made whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "tests/support/fault_run.h"
#include "tests/support/interactive_run.h"
#include "tests/support/journal_replay.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen;
using Clock = std::chrono::steady_clock;

// Copy c opens accounts from (c + 1) * OWN_RANGE, so with 8 copies the ranges start at 1,000,000
// and the last at 8,000,000. The final check relies on this to tell from a number alone which copy
// opened a record.
constexpr int COPIES = 8;
constexpr int SESSIONS_PER_COPY = STRESS_SESSIONS_PER_COPY;
constexpr std::size_t SHARED_ACCOUNTS = 6;
// High enough that withdrawals of 1 cannot bring a shared account to zero unless they outnumber
// its deposits by a million.
constexpr std::int32_t START_BALANCE = 1'000'000;
constexpr std::int32_t OWN_RANGE = 1'000'000;  // copy c owns numbers from (c + 1) * OWN_RANGE

// Records besides the shared ones, which nobody changes: some thousands by default.
std::size_t quietRecords() {
    // Needs to be at least SHARED_ACCOUNTS, since sharedPosition() divides by that and a step of 0
    // would put the shared accounts on one position. With 3000 the step is 500, giving positions
    // 0, 500 and so on up to 2500.
    const char* wanted = std::getenv("TALLYKEEP_STRESS_RECORDS");
    return wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 3000;
}

// The shared accounts sit spread through the quiet records.
std::size_t sharedPosition(std::size_t index) { return index * (quietRecords() / SHARED_ACCOUNTS); }
// Index 0 is account 1; the final check turns the number back into an index with no - 1.
std::int32_t sharedNo(std::size_t index) { return static_cast<std::int32_t>(index) + 1; }
std::string sharedName(std::size_t index) { return "Shared" + std::to_string(sharedNo(index)); }

struct OwnAccount {
    std::int32_t no;
    std::string name;
    std::int32_t balance;
};

// The type is fixed at 'S' because open() and edit() answer the type prompt with that letter.
std::string recordOf(const OwnAccount& own) {
    return storedRecord(own.no, own.name, 'S', own.balance);
}

// What one copy asked for and what it was told.
struct CopyLog {
    std::array<int, SHARED_ACCOUNTS> net{};  // what was paid in less what was taken out
    int deposited = 0;                       // deposits less withdrawals reported done
    std::vector<OwnAccount> live;            // own accounts opened and not closed, in order
    int sessions = 0;
    int changes = 0;
    int busy = 0;
    int stops = 0;
    Clock::duration longestWait{};
    std::string failures;
};

class Copy {
public:
    Copy(std::string program, std::filesystem::path dir, std::int32_t firstOwnNo, unsigned seed)
        : program_(std::move(program)),
          dir_(std::move(dir)),
          nextOwnNo_(firstOwnNo),
          random_(seed) {}

    void run(CopyLog& log) {
        for (int session = 0; session < SESSIONS_PER_COPY; ++session) {
            const std::size_t pick = roll(23);
            if (pick >= 20) {
                move(log);
            } else if (pick < 5) {
                transfer(log, true);
            } else if (pick < 8) {
                transfer(log, false);
            } else if (pick < 11 || log.live.empty()) {
                open(log);
            } else if (pick < 13) {
                close(log);
            } else if (pick < 15) {
                edit(log);
            } else if (pick < 18) {
                enquire(log);
            } else {
                list(log);
            }
            ++log.sessions;
        }
    }

private:
    // A number in [0, n).
    std::size_t roll(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    // The operator at a prompt: mostly a moment, now and then longer than any lock wait,
    // and now and then stopped there for a while.
    void think(InteractiveRun& copy, CopyLog& log) {
        // One pick in 40 stops the process for 1.5 s, one leaves it running but unanswered for 1.2
        // s, and the rest wait less than 2 ms. A lock kept across such a wait could make other
        // copies' choices fail as busy, which the test counts.
        const std::size_t pick = roll(40);
        if (pick == 0) {
            copy.pause();
            ++log.stops;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            copy.resume();
        } else if (pick == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(roll(2000)));
        }
    }

    // Sends the last answers and reads the outcome, timing how long the copy took.
    RunResult conclude(InteractiveRun& copy, const std::string& answers, CopyLog& log) {
        // The clock starts after any think(), so the operator's own delay is left out; it runs
        // until the process has ended.
        const Clock::time_point sent = Clock::now();
        copy.send(answers);
        RunResult result = copy.finish();
        log.longestWait = std::max(log.longestWait, Clock::now() - sent);
        // Either message adds 1, so a session counts at most once.
        log.busy += static_cast<int>(result.out.find(IN_USE) != std::string::npos ||
                                     result.out.find(NOT_SAVED_IN_USE) != std::string::npos);
        return result;
    }

    void expect(CopyLog& log, bool good, const std::string& what, const RunResult& result) {
        const std::string end = MENU + CREDITS;
        // Besides the caller's own check, a session must exit with 0, write nothing to standard
        // error and end with the menu and the credits. The size is compared first because a
        // shorter output would make the subtraction wrap and compare() throw.
        good = good && result.exitStatus == 0 && result.err.empty() &&
               result.out.size() >= end.size() &&
               result.out.compare(result.out.size() - end.size(), end.size(), end) == 0;
        if (!good) {
            log.failures += what + ": exit " + std::to_string(result.exitStatus) + ", err \"" +
                            result.err + "\", out \"" + result.out + "\"\n";
        }
    }

    // A deposit or a withdrawal of 1 to a shared account, whatever its balance.
    void transfer(CopyLog& log, bool deposit) {
        const std::size_t account = roll(SHARED_ACCOUNTS);
        InteractiveRun copy(program_, dir_);
        copy.send((deposit ? "2\n" : "3\n") + std::to_string(sharedNo(account)) + "\n");
        const std::string& prompt = deposit ? DEPOSIT : WITHDRAW;
        if (copy.waitFor(prompt)) think(copy, log);
        const RunResult result = conclude(copy, "1\n\n8\n\n", log);
        const std::string shown = MENU + ACCOUNT_PROMPT +
                                  details(sharedNo(account), sharedName(account), 'S', 0);
        const std::string head = shown.substr(0, shown.size() - 1);  // up to the balance
        const std::string tail = prompt + UPDATED + MENU + CREDITS;
        const bool done = result.out.compare(0, head.size(), head) == 0 &&
                          result.out.size() > head.size() + tail.size() &&
                          result.out.compare(result.out.size() - tail.size(), tail.size(), tail) ==
                              0;
        expect(log, done, deposit ? "deposit" : "withdrawal", result);
        if (done) {
            log.net[account] += deposit ? 1 : -1;
            log.deposited += deposit ? 1 : -1;
            ++log.changes;
        }
    }

    // A transfer of 1 between two shared accounts, as a script makes it.
    void move(CopyLog& log) {
        const std::size_t from = roll(SHARED_ACCOUNTS);
        const std::size_t to = (from + 1 + roll(SHARED_ACCOUNTS - 1)) % SHARED_ACCOUNTS;
        Command command;
        command.argv = {program_, "transfer", std::to_string(sharedNo(from)),
                        std::to_string(sharedNo(to)), "1"};
        const Clock::time_point sent = Clock::now();
        const RunResult result = runCommand(dir_, command);
        log.longestWait = std::max(log.longestWait, Clock::now() - sent);
        const std::string said = "transfer " + std::to_string(sharedNo(from)) + " " +
                                 std::to_string(sharedNo(to)) + ": balances ";
        const bool done = result.exitStatus == 0 && result.err.empty() &&
                          result.out.starts_with(said);
        log.busy += static_cast<int>(result.err.find("in use") != std::string::npos);
        if (!done) {
            log.failures += "transfer: exit " + std::to_string(result.exitStatus) + ", err \"" +
                            result.err + "\", out \"" + result.out + "\"\n";
            return;
        }
        log.net[from] -= 1;
        log.net[to] += 1;
        ++log.changes;
    }

    void open(CopyLog& log) {
        // The number is used up even when the open fails, so it is not tried again.
        const std::int32_t no = nextOwnNo_++;
        const OwnAccount own{no, "Own" + std::to_string(no), 7};
        InteractiveRun copy(program_, dir_);
        copy.send("1\n" + std::to_string(own.no) + "\n" + own.name + "\nS\n");
        // No prompt is awaited here, so the pause may begin while the copy is still reading the
        // answers above.
        think(copy, log);
        const RunResult result = conclude(copy, std::to_string(own.balance) + "\n\n8\n\n", log);
        const bool done = result.out.find(CREATED + MENU) != std::string::npos;
        expect(log, done, "open", result);
        if (done) {
            // New records are appended to the store, so adding at the end keeps this list in store
            // order.
            log.live.push_back(own);
            ++log.changes;
        }
    }

    void close(CopyLog& log) {
        // The list must not be empty, or roll() would divide by zero; run() sees to that.
        const std::size_t index = roll(log.live.size());
        InteractiveRun copy(program_, dir_);
        const RunResult result = conclude(
            copy, "6\n" + std::to_string(log.live[index].no) + "\n\n8\n\n", log);
        const bool done = result.out == MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS;
        expect(log, done, "close", result);
        if (done) {
            // Erasing keeps the remaining accounts in order, which the final comparison depends
            // on; moving the last one into the gap would break it.
            log.live.erase(log.live.begin() + static_cast<std::ptrdiff_t>(index));
            ++log.changes;
        }
    }

    // Only this copy changes its own accounts, so an edit is never refused.
    void edit(CopyLog& log) {
        if (log.live.empty()) return;
        OwnAccount& own = log.live[roll(log.live.size())];
        InteractiveRun copy(program_, dir_);
        copy.send("7\n" + std::to_string(own.no) + "\n");
        if (copy.waitFor(EDIT_NAME_PROMPT)) think(copy, log);
        // The added letter makes the edited record differ from the old one even when the random
        // balance repeats.
        const OwnAccount edited{own.no, own.name + "e", static_cast<std::int32_t>(roll(1000))};
        // The type is sent in lower case while recordOf() expects 'S', so the final comparison
        // also covers that conversion.
        const RunResult result = conclude(
            copy, edited.name + "\ns\n" + std::to_string(edited.balance) + "\n\n8\n\n", log);
        const bool done = result.out.find(UPDATED + MENU) != std::string::npos;
        expect(log, done, "edit", result);
        if (done) {
            // Replaced in place, since an edited record is expected to keep its position in the
            // store.
            own = edited;
            ++log.changes;
        }
    }

    void enquire(CopyLog& log) {
        const std::size_t account = roll(SHARED_ACCOUNTS);
        InteractiveRun copy(program_, dir_);
        const RunResult result = conclude(
            copy, "4\n" + std::to_string(sharedNo(account)) + "\n\n8\n\n", log);
        // Stops at the name, because the balance depends on what the other copies have done so
        // far.
        const std::string head = MENU + ACCOUNT_PROMPT + BALANCE_HEAD +
                                 "\n\t\t\tAccount No. : " + std::to_string(sharedNo(account)) +
                                 "\n\t\t\tAccount Holder Name : " + sharedName(account);
        expect(log, result.out.compare(0, head.size(), head) == 0, "enquiry", result);
    }

    void list(CopyLog& log) {
        InteractiveRun copy(program_, dir_);
        const RunResult result = conclude(copy, "5\n\n8\n\n", log);
        // The rows change while other copies work, so just the heading is compared here; expect()
        // checks the ending.
        expect(log, result.out.compare(0, MENU.size() + LIST_HEAD.size(), MENU + LIST_HEAD) == 0,
               "list", result);
    }

    std::string program_;
    std::filesystem::path dir_;
    std::int32_t nextOwnNo_;
    std::mt19937 random_;
};

std::vector<std::string> recordsOf(const std::string& store) {
    std::vector<std::string> records;
    // A tail shorter than 64 bytes is dropped, so 130 bytes give 2 records. The test therefore
    // asserts a whole number of records before calling this.
    for (std::size_t at = 0; at + 64 <= store.size(); at += 64) {
        records.push_back(store.substr(at, 64));
    }
    return records;
}

std::int32_t accountNoOf(const std::string& record) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The number is in the first four bytes, lowest first: 40 42 0F 00 in hex is 1,000,000.
        // Without the cast to unsigned char, a byte of 80 or more could be sign-extended and spoil
        // the higher bits.
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

TEST(ManyCopiesStress, TheFinalRegisterIsWhatEveryCopyReported) {
    ProgramDir dir;
    std::string start;
    std::map<std::size_t, std::size_t> sharedAt;  // position in the store, shared index
    for (std::size_t i = 0; i < SHARED_ACCOUNTS; ++i) sharedAt[sharedPosition(i)] = i;
    std::vector<std::string> quiet;
    for (std::size_t at = 0; quiet.size() < quietRecords(); ++at) {
        const auto shared = sharedAt.find(at);
        if (shared != sharedAt.end()) {
            start += storedRecord(sharedNo(shared->second), sharedName(shared->second), 'S',
                                  START_BALANCE);
        } else {
            quiet.push_back(storedRecord(static_cast<std::int32_t>(100 + at), "Quiet", 'C', 1));
            start += quiet.back();
        }
    }
    dir.writeStore(start);

    const unsigned seed = std::random_device{}();
    std::cout << "[ STRESS   ] seed " << seed << "\n";
    std::vector<Copy> copies;
    copies.reserve(COPIES);
    for (int c = 0; c < COPIES; ++c) {
        copies.emplace_back(c % 2 == 0 ? mainProgram() : altProgram(), dir.path(),
                            (c + 1) * OWN_RANGE, seed + static_cast<unsigned>(c));
    }
    std::vector<CopyLog> logs(COPIES);
    const Clock::time_point began = Clock::now();
    {
        std::vector<std::jthread> running;
        running.reserve(COPIES);
        for (int c = 0; c < COPIES; ++c) {
            running.emplace_back([&, c] {
                copies[static_cast<std::size_t>(c)].run(logs[static_cast<std::size_t>(c)]);
            });
        }
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
    for (const CopyLog& log : logs) EXPECT_EQ(log.failures, "");

    const std::optional<std::string> store = dir.store();
    ASSERT_TRUE(store.has_value());
    ASSERT_EQ(store->size() % 64, 0U) << "a torn record";
    const std::vector<std::string> records = recordsOf(*store);
    std::vector<std::string> quietFound;
    std::vector<std::vector<std::string>> ownFound(COPIES);
    std::array<int, SHARED_ACCOUNTS> sharedFound{};
    for (const std::string& record : records) {
        const std::int32_t no = accountNoOf(record);
        if (no >= OWN_RANGE) {
            const auto c = static_cast<std::size_t>(no / OWN_RANGE - 1);
            ASSERT_LT(c, ownFound.size()) << "a record nobody opened";
            ownFound[c].push_back(record);
        } else if (no >= 1 && no <= static_cast<std::int32_t>(SHARED_ACCOUNTS)) {
            const auto i = static_cast<std::size_t>(no - 1);
            int net = 0;
            for (const CopyLog& log : logs) net += log.net[i];
            EXPECT_EQ(record, storedRecord(no, sharedName(i), 'S', START_BALANCE + net))
                << "shared account " << no;
            ++sharedFound[i];
        } else {
            quietFound.push_back(record);
        }
    }
    EXPECT_EQ(quietFound, quiet) << "the records nobody changed";
    // The transfers moved money between the shared accounts and made none.
    std::int64_t sharedTotal = 0;
    int deposited = 0;
    for (const std::string& record : records) {
        const std::int32_t no = accountNoOf(record);
        if (no >= 1 && no <= static_cast<std::int32_t>(SHARED_ACCOUNTS)) {
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[56 + i]))
                        << (8 * i);
            }
            sharedTotal += static_cast<std::int32_t>(bits);
        }
    }
    for (const CopyLog& log : logs) deposited += log.deposited;
    EXPECT_EQ(sharedTotal,
              std::int64_t{START_BALANCE} * static_cast<std::int64_t>(SHARED_ACCOUNTS) + deposited);
    for (std::size_t i = 0; i < SHARED_ACCOUNTS; ++i) EXPECT_EQ(sharedFound[i], 1);
    // Each copy's own accounts are there once each, as last edited, in the order opened.
    for (std::size_t c = 0; c < ownFound.size(); ++c) {
        std::vector<std::string> expected;
        for (const OwnAccount& own : logs[c].live) expected.push_back(recordOf(own));
        EXPECT_EQ(ownFound[c], expected) << "copy " << c;
    }
    EXPECT_FALSE(dir.holdsScratchFile());
    EXPECT_FALSE(dir.exists("account.transfer"));
    // The journal replayed over the register it started from gives the register.
    const auto journal = dir.readFile("account.log");
    ASSERT_TRUE(journal);
    EXPECT_TRUE(replayJournal(start, *journal) == *dir.store())
        << "the journal replayed does not give the register";

    int sessions = 0;
    int changes = 0;
    int busy = 0;
    int stops = 0;
    Clock::duration longest{};
    for (const CopyLog& log : logs) {
        sessions += log.sessions;
        changes += log.changes;
        busy += log.busy;
        stops += log.stops;
        longest = std::max(longest, log.longestWait);
    }
    EXPECT_EQ(busy, 0) << "choices refused as busy";
    std::cout << "[ STRESS   ] " << COPIES << " copies, " << sessions << " sessions, " << changes
              << " changes reported done, " << stops << " copies stopped at a prompt, " << busy
              << " refused as busy, longest wait for a choice "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms, "
              << records.size() << " records at the end, " << seconds << " s\n";
}

// ---- a register with two names (a hard link), transfers killed now and then

struct NamedCopyLog {
    std::array<int, 4> net{};        // what the reported deposits and transfers moved
    std::array<int, 4> uncertain{};  // the killed transfers each account was in
    int deposited = 0;
    int transfers = 0;
    int killed = 0;
    int refusedElsewhere = 0;  // refused: the piece's lines are in the other name's journal
    std::string failures;
};

// One copy working on the register under `name`: deposits through the menu and transfers
// from the command line, one in four of them killed at a random moment.
void workUnderName(const ProgramDir& dir, const std::string& name, unsigned seed,
                   NamedCopyLog& log) {
    std::mt19937 random(seed);
    const auto roll = [&](unsigned n) { return static_cast<std::size_t>(random() % n); };
    for (int i = 0; i < SESSIONS_PER_COPY / 4; ++i) {
        const std::size_t from = roll(4);
        Command command;
        if (roll(3) == 0) {
            command.argv = {mainProgram(), "-f", name};
            command.input = "2\n" + std::to_string(from + 1) + "\n1\n\n8\n\n";
            const RunResult result = runCommand(dir.path(), command);
            if (result.out.find(UPDATED) != std::string::npos) {
                ++log.net[from];
                ++log.deposited;
            }
            continue;
        }
        const std::size_t to = (from + 1 + roll(3)) % 4;
        command.argv = {mainProgram(),          "-f", name, "transfer", std::to_string(from + 1),
                        std::to_string(to + 1), "1"};
        const bool kill = roll(4) == 0;
        if (kill) {
            command.environment = {"LD_PRELOAD=" + faultInjectorPath(),
                                   "ASAN_OPTIONS=verify_asan_link_order=0",
                                   "TALLYKEEP_FAULT_WATCH_NAMES=other.dat:other.log",
                                   "TALLYKEEP_FAULT_KILL_DELAY_US=" + std::to_string(roll(3000))};
        }
        const RunResult result = runCommand(dir.path(), command);
        if (result.signal == SIGKILL) {
            ++log.killed;
            ++log.uncertain[from];
            ++log.uncertain[to];
        } else if (result.exitStatus == 0 && result.out.starts_with("transfer ")) {
            --log.net[from];
            ++log.net[to];
            ++log.transfers;
        } else if (result.exitStatus == 1 && result.out.empty()) {
            log.refusedElsewhere += static_cast<int>(
                result.err.find("in the journal of another name") != std::string::npos);
        } else {
            log.failures += "transfer: exit " + std::to_string(result.exitStatus) + ", err \"" +
                            result.err + "\", out \"" + result.out + "\"\n";
        }
    }
}

// Two copies under each of a register's two names: every transfer is made whole or not
// at all, whatever was killed; a piece left under one name is refused under the other,
// and settled under its own; the money moves only by the deposits reported.
TEST(ManyCopiesStress, TransfersUnderBothNamesOfALinkedRegisterAreNeverHalfMade) {
    ProgramDir dir;
    std::string store;
    for (int no = 1; no <= 4; ++no)
        store += storedRecord(no, "Shared" + std::to_string(no), 'S', 1000);
    dir.writeStore(store);
    std::filesystem::create_hard_link(dir.path() / "account.dat", dir.path() / "other.dat");
    std::array<NamedCopyLog, 4> logs{};
    std::vector<std::thread> copies;
    for (unsigned c = 0; c < logs.size(); ++c) {
        copies.emplace_back([&, c] {
            workUnderName(dir, c % 2 == 0 ? "account.dat" : "other.dat", 20270104 + c, logs[c]);
        });
    }
    for (std::thread& copy : copies) copy.join();
    // Each name settles what was left under it; the other name's piece waits for it.
    for (int round = 0; round < 2; ++round) {
        for (const char* name : {"other.dat", "account.dat"}) {
            RunOptions options;
            options.arguments = {"-f", name, "--export-csv"};
            dir.run(mainProgram(), "", options);
        }
    }
    const std::string final = dir.store().value_or("");
    ASSERT_EQ(final.size(), store.size()) << "a piece is left, or records are gone";
    EXPECT_EQ(dir.readFile("other.dat"), final) << "the two names part";
    int deposited = 0;
    int refusedElsewhere = 0;
    int killed = 0;
    std::array<int, 4> net{};
    std::array<int, 4> uncertain{};
    for (const NamedCopyLog& log : logs) {
        EXPECT_EQ(log.failures, "");
        deposited += log.deposited;
        refusedElsewhere += log.refusedElsewhere;
        killed += log.killed;
        for (std::size_t a = 0; a < 4; ++a) {
            net[a] += log.net[a];
            uncertain[a] += log.uncertain[a];
        }
    }
    std::int64_t total = 0;
    for (std::size_t a = 0; a < 4; ++a) {
        // The balance: four bytes, little-endian, at offset 56 of the record.
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            bits |= std::uint32_t{static_cast<unsigned char>(final[a * 64 + 56 + i])} << (8 * i);
        }
        const auto balance = static_cast<std::int32_t>(bits);
        total += balance;
        EXPECT_LE(std::abs(balance - (1000 + net[a])), uncertain[a]) << "account " << a + 1;
    }
    EXPECT_EQ(total, 4000 + deposited) << "a transfer was half made";
    // Each journal holds whole transfers: an out line for every in line.
    for (const char* journal : {"account.log", "other.log"}) {
        const std::string lines = dir.readFile(journal).value_or("");
        EXPECT_EQ(occurrences(lines, ",transfer-out,"), occurrences(lines, ",transfer-in,"))
            << journal;
    }
    std::cout << "[ stress   ] two names: " << killed << " transfers killed, " << refusedElsewhere
              << " refused under the other name until settled under their own\n";
}

}  // namespace
