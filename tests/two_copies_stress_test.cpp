// Two copies working on one register at once, each for many short sessions.
// Whatever either copy reported as done must be in the final register, exactly once,
// and nothing it did not report may be.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "tests/interactive_run.h"
#include "tests/journal_replay.h"
#include "tests/program_run.h"
#include "tests/screen_texts.h"

namespace {

using namespace screen;

constexpr int SESSIONS_PER_COPY = STRESS_SESSIONS_PER_COPY;
constexpr std::size_t SHARED_ACCOUNTS = 4;
constexpr std::int32_t START_BALANCE = 1000;
constexpr std::int32_t OWN_BALANCE = 7;

std::int32_t sharedNo(std::size_t index) { return static_cast<std::int32_t>(index) + 1; }
std::string sharedName(std::size_t index) { return "Shared" + std::to_string(sharedNo(index)); }
std::string ownName(std::int32_t no) { return "Own" + std::to_string(no); }

// What one copy asked for and what it was told.
struct CopyLog {
    std::array<int, SHARED_ACCOUNTS> deposits{};  // "Record Updated" per shared account
    // The balance each successful deposit showed before adding 1, per shared account.
    std::array<std::vector<std::int32_t>, SHARED_ACCOUNTS> shownBalances;
    std::vector<std::int32_t> live;  // own accounts created and not closed, in order
    int sessions = 0;
    int inUse = 0;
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
            const std::size_t pick = roll(10);
            if (pick < 5) {
                deposit(log);
            } else if (pick < 8 || log.live.empty()) {
                open(log);
            } else {
                close(log);
            }
            ++log.sessions;
            pauseBriefly();
        }
    }

private:
    // A number in [0, n).
    std::size_t roll(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

    // Mostly a moment; now and then an operator slower than the other copy will wait for.
    void pauseBriefly() {
        const bool slow = roll(500) == 0;
        std::this_thread::sleep_for(slow ? std::chrono::microseconds(1'200'000)
                                         : std::chrono::microseconds(roll(1500)));
    }

    void fail(CopyLog& log, const std::string& what, const RunResult& result) {
        log.failures += what + ": exit " + std::to_string(result.exitStatus) + ", err \"" +
                        result.err + "\", out \"" + result.out + "\"\n";
    }

    bool endedWell(const RunResult& result) {
        const std::string end = MENU + CREDITS;
        return result.exitStatus == 0 && result.err.empty() && result.out.size() >= end.size() &&
               result.out.compare(result.out.size() - end.size(), end.size(), end) == 0;
    }

    void deposit(CopyLog& log) {
        const std::size_t account = roll(SHARED_ACCOUNTS);
        InteractiveRun copy(program_, dir_);
        copy.send("2\n" + std::to_string(sharedNo(account)) + "\n");
        if (copy.waitForAny({DEPOSIT, IN_USE}) == 0) {
            pauseBriefly();  // the amount is being typed, the register held
            copy.send("1\n");
        }
        copy.send("\n8\n\n");
        const RunResult result = copy.finish();
        const std::string shown = MENU + ACCOUNT_PROMPT +
                                  details(sharedNo(account), sharedName(account), 'S', 0);
        const std::string balanceAt = shown.substr(0, shown.size() - 1);
        const std::int32_t balance = result.out.compare(0, balanceAt.size(), balanceAt) == 0
                                         ? static_cast<std::int32_t>(std::strtol(
                                               result.out.c_str() + balanceAt.size(), nullptr, 10))
                                         : 0;
        if (endedWell(result) && result.out == MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS) {
            ++log.inUse;
        } else if (endedWell(result) && result.out == balanceAt + std::to_string(balance) +
                                                          DEPOSIT + UPDATED + MENU + CREDITS) {
            ++log.deposits[account];
            log.shownBalances[account].push_back(balance);
        } else {
            fail(log, "deposit", result);
        }
    }

    void open(CopyLog& log) {
        const std::int32_t no = nextOwnNo_++;
        InteractiveRun copy(program_, dir_);
        copy.send("1\n" + std::to_string(no) + "\n" + ownName(no) + "\nS\n");
        pauseBriefly();
        copy.send(std::to_string(OWN_BALANCE) + "\n\n8\n\n");
        const RunResult result = copy.finish();
        const std::size_t created = result.out.find(CREATED + MENU);
        if (endedWell(result) && created != std::string::npos) {
            log.live.push_back(no);
        } else if (endedWell(result) &&
                   result.out.find(NOT_SAVED_IN_USE + MENU) != std::string::npos) {
            ++log.inUse;
        } else {
            fail(log, "open", result);
        }
    }

    void close(CopyLog& log) {
        const std::size_t index = roll(log.live.size());
        InteractiveRun copy(program_, dir_);
        copy.send("6\n" + std::to_string(log.live[index]) + "\n\n8\n\n");
        const RunResult result = copy.finish();
        if (result.out == MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS && endedWell(result)) {
            log.live.erase(log.live.begin() + static_cast<std::ptrdiff_t>(index));
        } else if (result.out == MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS &&
                   endedWell(result)) {
            ++log.inUse;
        } else {
            fail(log, "close", result);
        }
    }

    std::string program_;
    std::filesystem::path dir_;
    std::int32_t nextOwnNo_;
    std::mt19937 random_;
};

std::vector<std::string> recordsOf(const std::string& store) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 64 <= store.size(); at += 64)
        records.push_back(store.substr(at, 64));
    return records;
}

std::int32_t accountNoOf(const std::string& record) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

TEST(TwoCopiesStress, TheFinalRegisterIsWhatBothCopiesReported) {
    ProgramDir dir;
    std::string start;
    for (std::size_t i = 0; i < SHARED_ACCOUNTS; ++i) {
        start += storedRecord(sharedNo(i), sharedName(i), 'S', START_BALANCE);
    }
    dir.writeStore(start);

    const std::int32_t firstOwnNo[2] = {100000, 200000};
    const unsigned seed = std::random_device{}();
    std::cout << "[ STRESS   ] seed " << seed << "\n";
    Copy copies[2] = {Copy(mainProgram(), dir.path(), firstOwnNo[0], seed),
                      Copy(altProgram(), dir.path(), firstOwnNo[1], seed + 1)};
    CopyLog logs[2];
    {
        std::jthread other([&] { copies[1].run(logs[1]); });
        copies[0].run(logs[0]);
    }
    for (const CopyLog& log : logs) EXPECT_EQ(log.failures, "");

    const std::vector<std::string> records = recordsOf(*dir.store());
    ASSERT_EQ(dir.store()->size() % 64, 0U);
    ASSERT_EQ(records.size(), SHARED_ACCOUNTS + logs[0].live.size() + logs[1].live.size());
    for (std::size_t i = 0; i < SHARED_ACCOUNTS; ++i) {
        const int deposits = logs[0].deposits[i] + logs[1].deposits[i];
        EXPECT_EQ(records[i],
                  storedRecord(sharedNo(i), sharedName(i), 'S', START_BALANCE + deposits))
            << "shared account " << sharedNo(i);
        // Deposits one after the other each saw the balance the previous one left.
        std::vector<std::int32_t> shown = logs[0].shownBalances[i];
        shown.insert(shown.end(), logs[1].shownBalances[i].begin(), logs[1].shownBalances[i].end());
        std::sort(shown.begin(), shown.end());
        std::vector<std::int32_t> expected(static_cast<std::size_t>(deposits));
        for (std::size_t k = 0; k < expected.size(); ++k)
            expected[k] = START_BALANCE + static_cast<std::int32_t>(k);
        EXPECT_EQ(shown, expected) << "shared account " << sharedNo(i);
    }
    // Each copy's own accounts are there once each, in the order that copy opened them.
    for (int c = 0; c < 2; ++c) {
        std::vector<std::string> expected;
        for (const std::int32_t no : logs[c].live)
            expected.push_back(storedRecord(no, ownName(no), 'S', OWN_BALANCE));
        std::vector<std::string> found;
        for (std::size_t i = SHARED_ACCOUNTS; i < records.size(); ++i) {
            const std::int32_t no = accountNoOf(records[i]);
            if (no >= firstOwnNo[c] && no < firstOwnNo[c] + 100000) found.push_back(records[i]);
        }
        EXPECT_EQ(found, expected) << "copy " << c;
    }
    EXPECT_FALSE(dir.exists("Temp.dat"));
    // The journal replayed over the register it started from gives the register.
    const auto journal = dir.readFile("account.log");
    ASSERT_TRUE(journal);
    EXPECT_TRUE(replayJournal(start, *journal) == *dir.store())
        << "the journal replayed does not give the register";

    const int inUse = logs[0].inUse + logs[1].inUse;
    std::cout << "[ STRESS   ] " << logs[0].sessions + logs[1].sessions << " sessions, " << inUse
              << " of them reported the register in use\n";
}

}  // namespace
