// Real power cuts on real file systems. Every change runs on a small ext4 or xfs file
// system on a loop device, and the kernel shuts the file system down (dropping whatever
// has not reached the device) at each sync, rename and link of the change (the fault
// injector holds the program there, before and after each), right after its success
// message, and at random moments. Mounted again, the register must be the old one or
// the new one, byte for byte; a change whose success message was read before the cut is
// in it; the journal holds the lines of the change only if the register holds it, and
// all of them once it was reported; and `--check` and the list work and agree.
//
// A success message counts only when it was read before the shutdown call: after the
// call an fsync may still return 0 for data that never reaches the device, so what a
// program prints then is no more a promise than what it would print after a real power
// loss, which is nothing.
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/changing_operations.h"
#include "tests/support/fault_run.h"
#include "tests/support/interactive_run.h"
#include "tests/support/paused_copy.h"
#include "tests/support/program_run.h"
#include "tests/support/real_power_cut.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Account {
    std::int32_t number;
    std::string name;
    char type;
    std::int32_t balance;
};
using Accounts = std::vector<Account>;

// The register the changes start from: enough records that a close copies several of
// the blocks the program reads and writes at a time.
constexpr int BASE_ACCOUNTS = 2500;
// The rows an import brings, numbered after the base's.
constexpr int IMPORTED_ACCOUNTS = 300;
constexpr std::int32_t FIRST_IMPORTED = 5001;

Accounts baseAccounts() {
    Accounts accounts;
    for (int i = 1; i <= BASE_ACCOUNTS; ++i) {
        accounts.push_back({i, "Holder" + std::to_string(i), i % 2 == 0 ? 'S' : 'C', i * 10});
    }
    return accounts;
}

Accounts importedAccounts() {
    Accounts accounts;
    for (int i = 0; i < IMPORTED_ACCOUNTS; ++i) {
        const std::int32_t number = FIRST_IMPORTED + i;
        accounts.push_back({number, "Import" + std::to_string(number), 'S', i});
    }
    return accounts;
}

std::string storeOf(const Accounts& accounts) {
    std::string bytes;
    for (const Account& a : accounts) bytes += storedRecord(a.number, a.name, a.type, a.balance);
    return bytes;
}

std::string csvOf(const Accounts& accounts) {
    std::string csv = "number,name,type,balance\n";
    for (const Account& a : accounts) {
        csv += std::to_string(a.number) + "," + a.name + "," + a.type + "," +
               std::to_string(a.balance) + "\n";
    }
    return csv;
}

// The journal lines of an import of `accounts`, from the operation column on.
std::vector<std::string> importLines(const Accounts& accounts) {
    std::vector<std::string> lines;
    for (const Account& a : accounts) {
        lines.push_back("import," + std::to_string(a.number) + "," + a.name + "," + a.type + "," +
                        std::to_string(a.balance) + ",,,,");
    }
    return lines;
}

Accounts with(Accounts accounts, const Accounts& more) {
    accounts.insert(accounts.end(), more.begin(), more.end());
    return accounts;
}

Accounts replaced(Accounts accounts, const Account& changed) {
    for (Account& a : accounts) {
        if (a.number == changed.number) a = changed;
    }
    return accounts;
}

Accounts without(Accounts accounts, std::int32_t number) {
    std::erase_if(accounts, [number](const Account& a) { return a.number == number; });
    return accounts;
}

struct Operation {
    std::string name;  // letters and digits only: it names the test
    std::vector<std::string> arguments;
    std::string input;
    // It starts from the base register and its journal, as an import made them; else
    // from an empty directory.
    bool onTheBase;
    Accounts after;
    std::string success;
    // The journal lines it appends, each from the operation column on.
    std::vector<std::string> lines;
};

// Each changing operation once: a new one is one more row. The files the import reads
// lie beside the file system's root, outside the cut.
std::vector<Operation> operations() {
    const Accounts base = baseAccounts();
    const Accounts imported = importedAccounts();
    const Account ed{9001, "Ed", 'S', 40};
    // clang-format off
    return {
        {"Open", {}, "1\n9001\nEd\nS\n40\n\n8\n\n", true, with(base, {ed}), screen::CREATED,
         {"open,9001,Ed,S,40,,,,"}},
        {"FirstOpen", {}, "1\n9001\nEd\nS\n40\n\n8\n\n", false, {ed}, screen::CREATED,
         {"open,9001,Ed,S,40,,,,"}},
        {"Deposit", {}, "2\n2\n25\n\n8\n\n", true, replaced(base, {2, "Holder2", 'S', 45}),
         screen::UPDATED, {"deposit,2,Holder2,S,45,25,,,"}},
        {"Withdraw", {}, "3\n3\n10\n\n8\n\n", true, replaced(base, {3, "Holder3", 'C', 20}),
         screen::UPDATED, {"withdraw,3,Holder3,C,20,10,,,"}},
        {"Edit", {}, "7\n3\nCyd\nc\n99\n\n8\n\n", true, replaced(base, {3, "Cyd", 'C', 99}),
         screen::UPDATED, {"edit,3,Cyd,C,99,,Holder3,C,30"}},
        {"CloseAnEarlyRecord", {}, "6\n1\n\n8\n\n", true, without(base, 1), screen::DELETED,
         {"close,1,Holder1,C,10,,,,"}},
        // The records before it go by the kernel's copy: on xfs, blocks shared with the old
        // register.
        {"CloseALateRecord", {}, "6\n2400\n\n8\n\n", true, without(base, 2400), screen::DELETED,
         {"close,2400,Holder2400,S,24000,,,,"}},
        {"ImportIntoARegister", {"--import-csv", "../import.csv"}, "", true, with(base, imported),
         "imported " + std::to_string(IMPORTED_ACCOUNTS) + " records\n", importLines(imported)},
        {"ImportIntoNone", {"--import-csv", "../import.csv"}, "", false, imported,
         "imported " + std::to_string(IMPORTED_ACCOUNTS) + " records\n", importLines(imported)},
        {"Transfer", {"transfer", "3", "2", "10"}, "", true,
         replaced(replaced(base, {3, "Holder3", 'C', 20}), {2, "Holder2", 'S', 30}),
         "transfer 3 2: balances 20 30\n",
         {"transfer-out,3,Holder3,C,20,10,,,,2", "transfer-in,2,Holder2,S,30,10,,,,3"}},
        {"TransferFarApart", {"transfer", "2400", "1", "100"}, "", true,
         replaced(replaced(base, {2400, "Holder2400", 'S', 23900}), {1, "Holder1", 'C', 110}),
         "transfer 2400 1: balances 23900 110\n",
         {"transfer-out,2400,Holder2400,S,23900,100,,,,1", "transfer-in,1,Holder1,C,110,100,,,,2400"}},
    };
    // clang-format on
}

std::optional<std::string> readFile(const fs::path& file) {
    if (!fs::exists(fs::symlink_status(file))) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- the journal -----------------------------------------------------------------------

const std::string JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance,other_account,memo,date\r\n";
// In an expected line, where any digit may stand: the time.
constexpr char DIGIT = '\x01';
const std::string TIME_PATTERN = [] {
    std::string pattern = "0000-00-00T00:00:00Z";
    for (char& c : pattern) {
        if (c == '0') c = DIGIT;
    }
    return pattern;
}();

std::string userName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

// The whole texts that `op` appends to the journal, in order: the header first when it
// makes the journal. The program made the journal, so each line has the header's fifteen
// fields: the other account, the memo and the date empty where `op` leaves them out.
std::vector<std::string> journalPieces(const Operation& op) {
    std::vector<std::string> pieces;
    if (!op.onTheBase) pieces.push_back(JOURNAL_HEADER);
    const std::string lead = "," + userName() + ",tallykeep,";
    for (const std::string& line : op.lines) {
        const auto fields = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 4;
        pieces.push_back(TIME_PATTERN + lead + line + std::string(15 - fields, ',') + "\r\n");
    }
    return pieces;
}

// How many bytes of `text` from `at` on follow `piece`.
std::size_t followed(const std::string& text, std::size_t at, const std::string& piece) {
    std::size_t n = 0;
    while (n < piece.size() && at + n < text.size()) {
        const char c = text[at + n];
        const bool same = piece[n] == DIGIT ? c >= '0' && c <= '9' : c == piece[n];
        if (!same) break;
        ++n;
    }
    return n;
}

// How far the journal of a register that holds the change has come along what the
// change appends to the journal it started from.
struct JournalProgress {
    std::size_t whole = 0;  // pieces found whole, in order
    bool torn = false;      // then the start of the next one, cut off
    std::string problem;    // anything else
    bool complete = false;  // every piece whole, nothing after
};

JournalProgress followJournal(const std::optional<std::string>& journal,
                              const std::optional<std::string>& start,
                              const std::vector<std::string>& pieces) {
    JournalProgress progress;
    if (!journal) {
        if (start) progress.problem = "the journal is gone";
        return progress;
    }
    if (start && journal->compare(0, start->size(), *start) != 0) {
        progress.problem = "the journal's earlier lines changed";
        return progress;
    }
    std::size_t at = start ? start->size() : 0;
    for (const std::string& piece : pieces) {
        if (at == journal->size()) break;
        const std::size_t n = followed(*journal, at, piece);
        if (n < piece.size() && at + n == journal->size()) {
            progress.torn = true;
            at += n;
            break;
        }
        if (n < piece.size()) {
            progress.problem = "journal byte " + std::to_string(at + n) + " is not what the " +
                               "change appends: " + journal->substr(at, 200);
            return progress;
        }
        at += n;
        ++progress.whole;
    }
    if (at != journal->size()) progress.problem = "the journal goes on after the change's lines";
    progress.complete = progress.problem.empty() && !progress.torn &&
                        progress.whole == pieces.size();
    return progress;
}

// ---- what a program says about a register ---------------------------------------------

std::string counted(std::size_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string checkSummary(const Accounts& accounts) {
    std::int64_t total = 0;
    for (const Account& a : accounts) total += a.balance;
    return counted(accounts.size(), "record") + ", total balance " + std::to_string(total) + "\n";
}

std::string listOf(const Accounts& accounts) {
    std::string rows;
    for (const Account& a : accounts) rows += screen::listRow(a.number, a.name, a.type, a.balance);
    return MENU + screen::LIST_HEAD + rows + MENU + CREDITS;
}

RunResult runProgram(const fs::path& dir, const std::vector<std::string>& arguments,
                     const std::string& input) {
    Command command{{mainProgram()}, {}, input};
    command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
    return runCommand(dir, command);
}

// ---- one cut ---------------------------------------------------------------------------

// Where the power is cut: just before or after the `at`th watched call of `kind`, right
// after the success message (`kind` "success"), or `delay` after the start.
struct Cut {
    std::string kind;
    long at = 0;
    std::string mode;
    microseconds delay{0};
};

std::string describe(const Cut& cut) {
    if (cut.kind == "success") return "right after the success message";
    if (cut.kind.empty()) return "at " + std::to_string(cut.delay.count()) + " us";
    return cut.mode + " " + cut.kind + " " + std::to_string(cut.at);
}

// What the cuts of one operation left, for the report.
struct Tally {
    int atCalls = 0;
    int atSuccess = 0;
    int atRandom = 0;
    int old = 0;
    int fresh = 0;
    int promised = 0;
    int journalBehind = 0;
    int journalTorn = 0;
    int settled = 0;  // a transfer's intent the next copy settled
    std::set<std::string> leftBehind;
};

// The register and the journal before a change: on the device, as the cut finds them.
struct Before {
    std::optional<std::string> store;
    std::optional<std::string> journal;
};

// Empties the file system (its own lost+found aside) and, for a change on the base,
// makes the base register and its journal with the program itself; then syncs it all.
Before prepare(const RealFileSystem& disk, const Operation& op) {
    for (const fs::directory_entry& entry : fs::directory_iterator(disk.root())) {
        if (entry.path().filename() != "lost+found") fs::remove_all(entry.path());
    }
    Before before;
    if (op.onTheBase) {
        const RunResult made = runProgram(disk.root(), {"--import-csv", "../base.csv"}, "");
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
        before.store = readFile(disk.root() / "account.dat");
        before.journal = readFile(disk.root() / "account.log");
        EXPECT_EQ(before.store, storeOf(baseAccounts()));
    }
    disk.sync();
    return before;
}

bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

// Starts `op` on the file system with `environment` set for it.
std::unique_ptr<InteractiveRun> start(
    const RealFileSystem& disk, const Operation& op,
    std::vector<std::pair<std::string, std::string>> environment) {
    environment.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
    const ScopedEnvironment scoped(std::move(environment));
    auto run = std::make_unique<InteractiveRun>(mainProgram(), disk.root(), op.arguments);
    run->send(op.input);
    return run;
}

// Runs `op` and has the power cut at `cut`; returns what it had said before the cut.
std::string runAndCut(const RealFileSystem& disk, const Operation& op, const Cut& cut) {
    const fs::path paused = disk.beside() / "cut.paused";
    const fs::path go = disk.beside() / "cut.go";
    fs::remove(paused);
    fs::remove(go);
    std::vector<std::pair<std::string, std::string>> environment;
    const bool atACall = !cut.kind.empty() && cut.kind != "success";
    if (atACall) {
        environment = {{"LD_PRELOAD", faultInjectorPath()},
                       {"TALLYKEEP_FAULT_KIND", cut.kind},
                       {"TALLYKEEP_FAULT_AT", std::to_string(cut.at)},
                       {"TALLYKEEP_FAULT_MODE", cut.mode},
                       {"TALLYKEEP_FAULT_PAUSED", paused.string()},
                       {"TALLYKEEP_FAULT_GO", go.string()}};
    }
    const std::unique_ptr<InteractiveRun> run = start(disk, op, environment);
    if (atACall) {
        const Clock::time_point deadline = Clock::now() + InteractiveRun::PATIENCE;
        while (!fs::exists(paused) && !ended(run->pid()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(microseconds(100));
        }
        EXPECT_TRUE(fs::exists(paused)) << "the program did not come to the call";
    } else if (cut.kind == "success") {
        EXPECT_TRUE(run->waitFor(op.success)) << run->output();
    } else {
        std::this_thread::sleep_for(cut.delay);
    }
    // What is in the pipe now was said before the cut.
    run->waitFor(op.success, milliseconds(1));
    std::string said = run->output();
    disk.cutPower();
    return said;
}

// Judges what the file system holds after the cut and the mount that followed.
void judge(const RealFileSystem& disk, const Operation& op, const Before& before,
           const std::string& said, Tally& tally) {
    // A transfer cut short leaves its piece after the register's last record: the next
    // copy to open it settles it before anything is read, and the register is judged as
    // it is then, whole records.
    if (fs::exists(disk.root() / "account.dat") &&
        fs::file_size(disk.root() / "account.dat") % 64 != 0 &&
        std::find(op.arguments.begin(), op.arguments.end(), "transfer") != op.arguments.end()) {
        ++tally.settled;
        const RunResult settled = runProgram(disk.root(), {"--export-csv"}, "");
        EXPECT_EQ(settled.exitStatus, 0) << settled.err;
        EXPECT_EQ(fs::file_size(disk.root() / "account.dat") % 64, 0U);
    }
    const std::optional<std::string> store = readFile(disk.root() / "account.dat");
    const std::optional<std::string> journal = readFile(disk.root() / "account.log");
    const bool promised = said.find(op.success) != std::string::npos;
    const bool isNew = store == storeOf(op.after);
    const bool isOld = store == before.store;
    tally.promised += promised ? 1 : 0;
    tally.fresh += isNew ? 1 : 0;
    tally.old += isOld ? 1 : 0;
    // No call failed before the cut, so nothing may have been left out of the journal.
    EXPECT_EQ(said.find("not in the journal"), std::string::npos) << said;
    EXPECT_TRUE(isOld || isNew) << "the register is neither the old one nor the new one: "
                                << (store ? std::to_string(store->size()) + " bytes" : "none");
    if (promised) {
        EXPECT_TRUE(isNew) << "a change reported done is not in the register";
    }
    if (!isOld && !isNew) return;

    bool journalAgrees = true;
    if (isOld) {
        EXPECT_EQ(journal, before.journal) << "the journal changed with the register unchanged";
        journalAgrees = journal == before.journal;
    } else {
        const JournalProgress progress = followJournal(journal, before.journal, journalPieces(op));
        EXPECT_EQ(progress.problem, "");
        if (promised) {
            EXPECT_TRUE(progress.complete) << "lines of a change reported done are not in the "
                                           << "journal: " << progress.whole << " whole pieces";
        }
        journalAgrees = progress.complete;
        tally.journalTorn += progress.torn ? 1 : 0;
        tally.journalBehind += progress.complete ? 0 : 1;
    }

    const RunResult check = runProgram(disk.root(), {"--check"}, "");
    const RunResult list = runProgram(disk.root(), {}, "5\n\n8\n\n");
    EXPECT_EQ(check.signal, 0);
    EXPECT_EQ(list.signal, 0);
    if (!store) {
        EXPECT_EQ(check.out, "");
        EXPECT_EQ(check.err,
                  "tallykeep: no register here yet: open an account, or name one with -f\n");
        EXPECT_EQ(check.exitStatus, 1);
        EXPECT_EQ(list.out, MENU + screen::OPEN_FAILURE + MENU + CREDITS);
    } else {
        const Accounts shown = isNew ? op.after : baseAccounts();
        const std::string summary = checkSummary(shown);
        // A scratch file the cut left behind is reported first, one line each, and must be
        // there to be reported.
        std::string checked = check.out;
        for (const std::string leftover = "leftover scratch file ";
             checked.starts_with(leftover);) {
            const std::string name = checked.substr(leftover.size(),
                                                    checked.find(',') - leftover.size());
            EXPECT_TRUE(fs::exists(disk.root() / name)) << check.out;
            checked.erase(0, checked.find('\n') + 1);
        }
        EXPECT_EQ(checked.substr(0, summary.size()), summary) << check.out;
        EXPECT_EQ(check.err, "");
        if (journalAgrees && journal) {
            std::set<std::int32_t> numbers;
            std::size_t lines = 0;
            if (op.onTheBase) {
                for (const Account& a : baseAccounts()) numbers.insert(a.number);
                lines += baseAccounts().size();
            }
            if (isNew) {
                for (const std::string& line : op.lines) {
                    numbers.insert(std::stoi(line.substr(line.find(',') + 1)));
                }
                lines += op.lines.size();
            }
            EXPECT_EQ(checked, summary + "account.log: " + counted(lines, "line") + " on " +
                                   counted(numbers.size(), "account") +
                                   ", in agreement with the register\n");
        }
        if (journalAgrees) {
            EXPECT_EQ(check.exitStatus, 0) << check.out;
        }
        EXPECT_TRUE(check.exitStatus == 0 || check.exitStatus == 1) << check.exitStatus;
        EXPECT_EQ(list.out, listOf(shown));
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(disk.root())) {
        const std::string name = entry.path().filename().string();
        if (name != "account.dat" && name != "account.log" && name != "lost+found") {
            tally.leftBehind.insert(name);
        }
    }
}

// ---- the cuts of one operation ---------------------------------------------------------

// The calls a clean run of `op` makes where a cut matters, and how long it takes to say
// it is done (the shortest of a few runs without the injector, the cache warm).
struct CleanRun {
    std::map<std::string, long> calls;
    microseconds untilSuccess = microseconds::max();
};

CleanRun cleanRuns(const RealFileSystem& disk, const Operation& op) {
    constexpr int TIMED_RUNS = 3;
    CleanRun clean;
    const fs::path report = disk.beside() / "calls";
    for (int i = 0; i <= TIMED_RUNS; ++i) {
        const bool counted = i == 0;
        prepare(disk, op);
        std::vector<std::pair<std::string, std::string>> environment;
        if (counted) {
            fs::remove(report);
            environment = {{"LD_PRELOAD", faultInjectorPath()},
                           {"TALLYKEEP_FAULT_REPORT", report.string()}};
        }
        const Clock::time_point started = Clock::now();
        const std::unique_ptr<InteractiveRun> run = start(disk, op, environment);
        EXPECT_TRUE(run->waitFor(op.success)) << run->output();
        const auto took = std::chrono::duration_cast<microseconds>(Clock::now() - started);
        if (!counted) clean.untilSuccess = std::min(clean.untilSuccess, took);
        const RunResult finished = run->finish();
        EXPECT_EQ(finished.exitStatus, 0) << finished.out << finished.err;
        EXPECT_EQ(readFile(disk.root() / "account.dat"), storeOf(op.after));
    }
    std::ifstream in(report);
    std::string kind;
    long count = 0;
    while (in >> kind >> count) clean.calls[kind] = count;
    return clean;
}

// The kinds of call at which the power is cut, before and after each.
const std::vector<std::string> CUT_KINDS = {"fsync", "rename", "link"};
constexpr int RANDOM_CUTS = 16;

bool sanitizerBuild() { return TALLYKEEP_SANITIZER_BUILD; }

using Param = std::tuple<std::string, std::size_t>;  // file system kind, operation index

class RealPowerCut : public testing::TestWithParam<Param> {};

TEST_P(RealPowerCut, LeavesTheOldOrTheNewRegisterAndKeepsEveryPromise) {
    const std::string& kind = std::get<0>(GetParam());
    const Operation op = operations().at(std::get<1>(GetParam()));
    SKIP_WITHOUT_FILE_SYSTEM(kind, "real power cuts on " + kind);
    RealFileSystem disk(kind);
    writeFile(disk.beside() / "base.csv", csvOf(baseAccounts()));
    writeFile(disk.beside() / "import.csv", csvOf(importedAccounts()));

    const CleanRun clean = cleanRuns(disk, op);
    std::vector<Cut> cuts;
    std::ostringstream callCounts;
    for (const std::string& call : CUT_KINDS) {
        const long count = clean.calls.contains(call) ? clean.calls.at(call) : 0;
        callCounts << (call == CUT_KINDS.front() ? "" : ", ") << count << " " << call;
        for (long at = 1; at <= count; ++at) {
            for (const char* mode : {"pause-before", "pause-after"})
                cuts.push_back({call, at, mode, microseconds(0)});
        }
    }
    cuts.push_back({"success", 0, "", microseconds(0)});
    // The moments range past the success message, so some cuts come after it. Under the
    // sanitizers the programs run at another pace, and what reaches the disk is the same:
    // that build keeps the cuts that fall at the same place every run.
    if (!sanitizerBuild()) {
        std::mt19937 random(20261221U + static_cast<unsigned>(std::get<1>(GetParam())));
        std::uniform_int_distribution<long> delay(0, clean.untilSuccess.count() * 3 / 2);
        for (int i = 0; i < RANDOM_CUTS; ++i)
            cuts.push_back({"", 0, "", microseconds(delay(random))});
    }

    Tally tally;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(describe(cut));
        const Before before = prepare(disk, op);
        const std::string said = runAndCut(disk, op, cut);
        disk.remount();
        judge(disk, op, before, said, tally);
        ++(cut.kind.empty()        ? tally.atRandom
           : cut.kind == "success" ? tally.atSuccess
                                   : tally.atCalls);
        if (HasFailure()) break;  // the cuts after it would only repeat the fault
    }

    std::string left;
    for (const std::string& name : tally.leftBehind) left += " " + name;
    std::cout << "[ real cut ] " << kind << ", " << op.name << ": "
              << tally.atCalls + tally.atSuccess + tally.atRandom << " cuts, " << tally.atCalls
              << " at its calls (" << callCounts.str() << "; before and after each), "
              << tally.atSuccess << " right after its success message, " << tally.atRandom
              << " at random moments: " << tally.old << " left the old register, " << tally.fresh
              << " the new one; " << tally.promised
              << " success messages were out before the cut, every one kept; the journal was "
              << "behind the new register " << tally.journalBehind << " times and torn "
              << tally.journalTorn << " times; " << tally.settled
              << " left a transfer's piece, settled by the next copy; files left beside the "
                 "register:"
              << (left.empty() ? " none" : left) << (HasFailure() ? "; stopped at a fault" : "")
              << "\n";
    // A cut that dropped nothing, or everything, would prove nothing.
    if (!HasFailure()) {
        EXPECT_GT(tally.old, 0);
        EXPECT_GT(tally.fresh, 0);
    }
}

std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::get<0>(info.param) + "_" + operations().at(std::get<1>(info.param)).name;
}

INSTANTIATE_TEST_SUITE_P(Ext4AndXfs, RealPowerCut,
                         testing::Combine(testing::Values("ext4", "xfs"),
                                          testing::Range<std::size_t>(0, operations().size())),
                         paramName);

}  // namespace
