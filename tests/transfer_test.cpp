// `transfer FROM TO AMOUNT`: both accounts change or neither. The result and every
// refusal, with the exact bytes of the register and the journal after; then the intent
// file an interrupted transfer leaves, written here byte by byte apart from the program,
// as the next copy to open the register settles it: undone without its mark, completed
// with it, removed when it was cut short, left alone when it does not match.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/history_rows.h"
#include "tests/support/intent_bytes.h"
#include "tests/support/journal_replay.h"
#include "tests/support/paused_copy.h"
#include "tests/support/program_run.h"

namespace {

const std::string ANN = storedRecord(1, "Ann", 'S', 100);
// The 0xAB fills the record's gap bytes, so a transfer that rebuilt the whole record instead of
// changing only its balance would fail the byte comparisons below.
const std::string BOB = storedRecord(2, "Bob", 'C', 200, 0xAB);
// This balance is 47 below 2147483647, the most a signed 32-bit balance can hold: paying in 47
// just fits, and paying in 100 must be refused.
const std::string CY = storedRecord(3, "Cy", 'S', 2147483600);
// A second record with number 2. A lookup that took the last match, or changed both, would alter
// these bytes, which the expected registers keep as they are.
const std::string BOB_TOO = storedRecord(2, "Dup", 'C', 5);
// The order matters: the intents built further down name Ann's record as the first and Bob's as
// the second, and BOB must come before BOB_TOO to be the one that number 2 finds.
const std::string STORE = ANN + BOB + CY + BOB_TOO;

// The opening of each record.
const std::string JOURNAL = JOURNAL_HEADER +
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,1,Ann,S,100,,,,\r\n"
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,2,Bob,C,200,,,,\r\n"
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,3,Cy,S,2147483600,,,,\r\n"
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,2,Dup,C,5,,,,\r\n";

// The arguments go to the program as they stand. The standard input is a trap: if a command fell
// through to the menu, the register or the output would differ from what the test expects.
RunResult runArguments(const ProgramDir& dir, std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    // Input the command must never read: it would open an account, had the menu run.
    return dir.run(mainProgram(), "1\n5\nEve\nS\n100\n\n8\n\n", options);
}

// The amount is a string because it is passed as typed on the command line; the program does the
// parsing.
RunResult transfer(const ProgramDir& dir, const std::string& from, const std::string& to,
                   const std::string& amount) {
    return runArguments(dir, {"transfer", from, to, amount});
}

// The journal's lines after the header, without their time and user.
std::vector<std::string> linesAfterUser(const std::string& journal) {
    std::vector<std::string> lines;
    for (const JournalFields& fields : journalLines(journal)) {
        std::string line;
        // Fields 0 and 1, the time and the user, differ from run to run, so joining starts at
        // field 2, which gets no comma before it. Empty fields keep their commas, so a line with
        // no memo still shows ",,,,".
        for (std::size_t i = 2; i < fields.size(); ++i) line += (i > 2 ? "," : "") + fields[i];
        lines.push_back(line);
    }
    return lines;
}

TEST(Transfer, MovesTheAmountBetweenTheFirstRecordsOfTheTwoNumbers) {
    ProgramDir dir;
    dir.writeStore(STORE);
    dir.writeFile("account.log", JOURNAL);
    // Bob pays 150 of his 200 and keeps 50; Ann's 100 becomes 250. The balances are printed in the
    // order of the arguments, the payer's first.
    const RunResult run = transfer(dir, "2", "1", "150");
    EXPECT_EQ(run.out, "transfer 2 1: balances 50 250\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    // Only the balances change: the gap bytes, and the second record numbered 2, stay.
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 250) +
                               storedRecord(2, "Bob", 'C', 50, 0xAB) + CY + BOB_TOO);
    const std::string journal = dir.readFile("account.log").value_or("");
    // The journal may only grow: its earlier bytes must still stand in front of the new lines.
    EXPECT_TRUE(journal.starts_with(JOURNAL));
    // The helper takes a whole journal, so the header is put back in front of the part that was
    // added. The last field of each line is the other account's number: 1 on the line of account
    // 2, and 2 on the line of account 1.
    EXPECT_EQ(linesAfterUser(JOURNAL_HEADER + journal.substr(JOURNAL.size())),
              (std::vector<std::string>{"tallykeep,transfer-out,2,Bob,C,50,150,,,,1",
                                        "tallykeep,transfer-in,1,Ann,S,250,150,,,,2"}));
    // Nothing that the transfer used on its way may stay in the directory once it has succeeded.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"}));
}

TEST(Transfer, TakesTheWholeBalanceAndFillsABalanceToItsTop) {
    struct Case {
        std::string from, to, amount;
        std::string out;
        std::string store;
    };
    // The limits themselves are allowed. 100 - 100 leaves 0, 2147483600 + 47 gives exactly
    // 2147483647, and taking 2147483500 from account 3 leaves 100 there while account 1 rises from
    // 100 to 2147483600.
    const Case cases[] = {
        {"1", "2", "100", "transfer 1 2: balances 0 300\n",
         storedRecord(1, "Ann", 'S', 0) + storedRecord(2, "Bob", 'C', 300, 0xAB) + CY + BOB_TOO},
        {"1", "3", "47", "transfer 1 3: balances 53 2147483647\n",
         storedRecord(1, "Ann", 'S', 53) + BOB + storedRecord(3, "Cy", 'S', 2147483647) + BOB_TOO},
        {"3", "1", "2147483500", "transfer 3 1: balances 100 2147483600\n",
         storedRecord(1, "Ann", 'S', 2147483600) + BOB + storedRecord(3, "Cy", 'S', 100) + BOB_TOO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " to " + c.to + ": " + c.amount);
        ProgramDir dir;
        // No journal is written beforehand here, so these transfers also show that one can be made
        // where there is none yet.
        dir.writeStore(STORE);
        const RunResult run = transfer(dir, c.from, c.to, c.amount);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.store(), c.store);
    }
}

TEST(Transfer, EachRefusalSaysWhyAndChangesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
        // An empty optional stands for a directory without a register; a case that says nothing of
        // it gets the usual four records.
        std::optional<std::string> store = STORE;
    };
    // When both accounts are unknown, as with 8 and 9, the payer is the one named. The amount 101
    // is one more than Ann's 100, and 2147483600 + 100 would pass the top of the range by 53. Both
    // messages quote the balance before the transfer.
    const Case cases[] = {
        {{"transfer", "1", "9", "10"}, "tallykeep: account 9: no such account\n"},
        {{"transfer", "9", "1", "10"}, "tallykeep: account 9: no such account\n"},
        {{"transfer", "8", "9", "10"}, "tallykeep: account 8: no such account\n"},
        {{"transfer", "1", "2", "101"},
         "tallykeep: account 1: insufficient balance (balance 100, transfer 101)\n"},
        {{"transfer", "2", "3", "100"},
         "tallykeep: account 3: balance out of range (balance 2147483600, transfer 100)\n"},
        {{"transfer", "1", "2", "10"},
         "tallykeep: no register here yet: open an account, or name one with -f\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramDir dir;
        if (c.store) {
            dir.writeStore(*c.store);
            dir.writeFile("account.log", JOURNAL);
        }
        const RunResult run = runArguments(dir, c.arguments);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, 1);
        // For the case without a register both sides must be empty, so a refused transfer may not
        // create one.
        EXPECT_EQ(dir.store(), c.store);
        const std::vector<std::string> names = c.store ? std::vector<std::string>{"account.dat",
                                                                                  "account.log"}
                                                       : std::vector<std::string>{};
        // The list of names also catches a journal or a leftover file that a refusal might create,
        // even in the directory that began empty.
        EXPECT_EQ(dir.names(), names);
        if (c.store) {
            EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
        }
    }
}

// The journal's lines are the transfer's commit point: a journal that cannot take them
// refuses the transfer, naming the journal, and nothing changes.
TEST(Transfer, AJournalThatCannotBeWrittenRefusesItWithNothingChanged) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas below capture nothing; each one
        // puts its obstacle at the journal's name.
        void (*make)(const ProgramDir&);
        std::string err;
    };
    const Case cases[] = {
        {"a directory",
         [](const ProgramDir& dir) {
             std::filesystem::create_directory(dir.path() / "account.log");
         },
         "tallykeep: account.log: Is a directory (the transfer is not made)\n"},
        {"a dangling link",
         [](const ProgramDir& dir) {
             // The directory "nowhere" does not exist either, so opening the journal through the
             // link fails even when the open may create a file.
             std::filesystem::create_symlink("nowhere/account.log", dir.path() / "account.log");
         },
         "tallykeep: account.log: No such file or directory (the transfer is not made)\n"},
        {"the register itself",
         [](const ProgramDir& dir) {
             // Both names now lead to the same file, and journal lines appended to it would land
             // behind the records in the register itself.
             std::filesystem::create_hard_link(dir.path() / "account.dat",
                                               dir.path() / "account.log");
         },
         "tallykeep: account.log: is the register itself (the transfer is not made)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.writeStore(STORE);
        c.make(dir);
        // Taken after the obstacle is in place, so the later comparison shows both that the
        // obstacle is still there and that the refused transfer added nothing beside it.
        const auto names = dir.names();
        const RunResult run = transfer(dir, "2", "1", "150");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.store(), STORE);
        EXPECT_EQ(dir.names(), names);
    }
}

TEST(Transfer, ItsLinesCountInTheStatementAndAgreeWithTheRegister) {
    ProgramDir dir;
    dir.writeStore(STORE);
    dir.writeFile("account.log", JOURNAL);
    ASSERT_EQ(transfer(dir, "1", "2", "40").exitStatus, 0);
    const RunResult check = runArguments(dir, {"--check"});
    EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
    // Four opening lines and the transfer's two make 6. The four records share three numbers, so
    // the count of accounts is 3.
    EXPECT_NE(check.out.find("account.log: 6 lines on 3 accounts, in agreement with the register"),
              std::string::npos)
        << check.out;
    const RunResult statement = runArguments(dir, {"--history", "1", "--since", "2027-01-01"});
    EXPECT_EQ(statement.exitStatus, 0) << statement.err;
    // Ann's opening 100 counts as paid in and the transfer's 40 as taken out, which leaves 60.
    EXPECT_NE(statement.out.find("Paid in: 100\nTaken out: 40\nBalance after: 60\n"),
              std::string::npos)
        << statement.out;
    const RunResult other = runArguments(dir, {"--history", "2", "--since", "2027-01-01"});
    // The statement goes by number, so it takes in both records numbered 2: 200 + 5 + 40 = 245
    // paid in. The balance after is 240, the first record's 200 + 40, and not the sum of the two
    // records.
    EXPECT_NE(other.out.find("Paid in: 245\nTaken out: 0\nBalance after: 240\n"), std::string::npos)
        << other.out;
    // The receiving side of the transfer names the payer, taken from the line's last field.
    EXPECT_NE(other.out.find("from 1\n"), std::string::npos) << other.out;
}

// ---- the intent file that version 1.2.0 left beside the register

const std::string OUT_LINE =
    "2027-01-01T10:00:00Z,ann,tallykeep,transfer-out,2,Bob,C,150,50,,,,1\r\n";
// The line of the receiving side. Its balance of 150 must agree with ANN_AFTER, because an intent
// whose lines disagree with its records is refused.
const std::string IN_LINE =
    "2027-01-01T10:00:00Z,ann,tallykeep,transfer-in,1,Ann,S,150,50,,,,2\r\n";
// 50 from account 2 (the second record) to account 1 (the first).
const std::string BOB_AFTER = storedRecord(2, "Bob", 'C', 150, 0xAB);
const std::string ANN_AFTER = storedRecord(1, "Ann", 'S', 150);
// The register as the completed transfer leaves it. The two balances still add up to 300, and the
// third and fourth records are untouched.
const std::string TRANSFERRED = ANN_AFTER + BOB_AFTER + CY + BOB_TOO;

// The intent of that transfer, with the journal's lines ending at `journalEnd` before it,
// and the mark when `committed`.
std::string intentFile(bool committed, std::uint64_t journalEnd = JOURNAL.size(),
                       const std::string& inLineChange = "") {
    // Works on a copy, so that one case can spoil the second line while the shared constant stays
    // good.
    std::string inLine = IN_LINE;
    if (!inLineChange.empty()) {
        // The replacement covers as many characters as the new text has, so a change of equal
        // length keeps the line's size. Putting "-in,1,Ann,S,151" over the 15 characters ending in
        // 150 changes one digit.
        inLine.replace(inLine.find("-in,1,Ann,S,150"), inLineChange.size(), inLineChange);
    }
    // Eight bytes of magic, four 4-byte numbers and three 8-byte numbers make 48 bytes before the
    // records begin.
    std::string bytes = "TKXFER1\n";
    putLittle(bytes, 2, 4);
    putLittle(bytes, 1, 4);
    putLittle(bytes, 50, 4);
    // The two lines are stored back to back, and this is their length together. It is computed
    // from the changed line, so it holds for a spoiled one too.
    putLittle(bytes, OUT_LINE.size() + inLine.size(), 4);
    // Where the payer's record begins in the register, then where the receiver's does: Bob's is
    // the second record and Ann's the first, at 0.
    putLittle(bytes, 64, 8);
    putLittle(bytes, 0, 8);
    putLittle(bytes, journalEnd, 8);
    // Each account's record is kept whole, before and after, the payer's first. That is what
    // allows an undo to restore the old bytes, and a completion to write the new ones, without
    // working out a balance.
    bytes += BOB + BOB_AFTER + ANN + ANN_AFTER + OUT_LINE + inLine;
    // The checksum covers everything before it, so it must come last. It is also computed after
    // any change to the line, which makes a spoiled intent whole in form and wrong only in what it
    // says.
    putLittle(bytes, fnv1a(bytes), 8);
    // The mark stands behind the checksum and is not covered by it, so an intent with the mark is
    // the same bytes as one without it, plus eight more.
    if (committed) bytes += "COMMITTD";
    return bytes;
}

// Each way a job opens the register: the next copy to do so settles the intent first.
const std::vector<std::vector<std::string>> OPENERS = {
    {"--check"}, {"--export-csv"}, {"transfer", "3", "1", "1"}, {"--history", "1"}};

TEST(Transfer, AnIntentWithoutItsMarkIsUndoneByWhicheverJobOpensTheRegisterNext) {
    // The crash came after none, one or both of the records were written.
    const std::string halfWritten[] = {STORE, ANN + BOB_AFTER + CY + BOB_TOO, TRANSFERRED};
    for (const std::string& store : halfWritten) {
        for (const auto& opener : OPENERS) {
            SCOPED_TRACE(testing::PrintToString(opener));
            ProgramDir dir;
            dir.writeStore(store);
            dir.writeFile("account.log", JOURNAL);
            dir.writeFile("account.transfer", intentFile(false));
            const RunResult run = runArguments(dir, opener);
            EXPECT_FALSE(dir.exists("account.transfer"));
            // Settling is no error: an ordinary job may not report it on its error output.
            EXPECT_EQ(run.err.find("transfer"), std::string::npos) << run.err;
            if (opener[0] == "transfer") {
                // The opener is itself a transfer of 1 from account 3 to account 1. A result of
                // 101 shows that Ann was back at 100 before it began; with her new balance still
                // in place it would be 151. The register and journal have then rightly changed, so
                // the checks below are skipped.
                EXPECT_EQ(run.out, "transfer 3 1: balances 2147483599 101\n");
                continue;
            }
            EXPECT_EQ(dir.store(), STORE);
            EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
            if (opener[0] == "--check") {
                EXPECT_NE(run.out.find("an interrupted transfer from 2 to 1 of 50 was undone\n"),
                          std::string::npos)
                    << run.out;
                EXPECT_EQ(run.exitStatus, 0) << run.out;
            }
        }
    }
}

TEST(Transfer, AnIntentWithItsMarkIsCompletedAndItsLinesJournaledOnce) {
    // The crash came after the mark, before, during or after the journal's lines.
    const std::string journals[] = {
        JOURNAL,
        JOURNAL + OUT_LINE.substr(0, 20),
        JOURNAL + OUT_LINE,
        JOURNAL + OUT_LINE + IN_LINE.substr(0, 30),
        JOURNAL + OUT_LINE + IN_LINE,
    };
    // The intent records where the journal ended before the transfer. That lets the settling tell
    // a torn or whole line of this transfer from older ones, and the journal must come out the
    // same in all five cases, with neither line doubled.
    for (const std::string& journal : journals) {
        SCOPED_TRACE(testing::PrintToString(journal.substr(JOURNAL.size())));
        ProgramDir dir;
        dir.writeStore(TRANSFERRED);
        dir.writeFile("account.log", journal);
        dir.writeFile("account.transfer", intentFile(true));
        const RunResult run = runArguments(dir, {"--check"});
        EXPECT_NE(run.out.find("an interrupted transfer from 2 to 1 of 50 was completed\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("in agreement with the register"), std::string::npos) << run.out;
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(dir.store(), TRANSFERRED);
        EXPECT_EQ(dir.readFile("account.log"), JOURNAL + OUT_LINE + IN_LINE);
        EXPECT_FALSE(dir.exists("account.transfer"));
    }
    // Where there was no journal before, the completed transfer starts one.
    ProgramDir fresh;
    // This register still holds the old balances, so it also shows that completing writes the
    // records and does not only add the lines.
    fresh.writeStore(STORE);
    // A journal end of 0 says that the transfer's lines are the first the journal gets.
    fresh.writeFile("account.transfer", intentFile(true, 0));
    EXPECT_EQ(runArguments(fresh, {"--export-csv"}).exitStatus, 0);
    EXPECT_EQ(fresh.store(), TRANSFERRED);
    // The intent holds its lines in the old form, but a journal started now has the new header, so
    // the lines are expected in the form that goes with it.
    EXPECT_EQ(fresh.readFile("account.log"), NEW_JOURNAL_HEADER + inNewForm(OUT_LINE + IN_LINE));
}

// A file of the old intent's name that is no whole intent is the user's: not read as one,
// never removed, and no job waits or refuses because of it.
TEST(Transfer, AnOldIntentNameThatIsNoWholeIntentIsTheUsersAndStopsNoJob) {
    const std::string whole = intentFile(false);
    // Each is wrong in one way: empty, zeros of the right length, cut inside the magic, cut
    // further on, one byte short of its checksum, plain text, and a whole intent with its mark but
    // more bytes behind it. The last shows that the length must fit exactly.
    const std::string notIntents[] = {"",
                                      std::string(whole.size(), '\0'),
                                      whole.substr(0, 5),
                                      whole.substr(0, 300),
                                      whole.substr(0, whole.size() - 1),
                                      "notes about a transfer\n",
                                      whole + "COMMITTD and more"};
    for (const std::string& intent : notIntents) {
        SCOPED_TRACE(intent.size());
        ProgramDir dir;
        dir.writeStore(STORE);
        dir.writeFile("account.transfer", intent);
        const RunResult run = runArguments(dir, {"transfer", "1", "2", "1"});
        // Ann pays 1 of her 100 and Bob's 200 becomes 201, so the job worked on the register as it
        // stood.
        EXPECT_EQ(run.out, "transfer 1 2: balances 99 201\n");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(dir.readFile("account.transfer"), intent);
    }
    // Nor is anything but a regular file: a dangling link, a directory, a FIFO.
    for (const char* kind : {"link", "directory", "fifo"}) {
        SCOPED_TRACE(kind);
        ProgramDir dir;
        dir.writeStore(STORE);
        const auto path = dir.path() / "account.transfer";
        if (std::string(kind) == "link") std::filesystem::create_symlink("nowhere", path);
        if (std::string(kind) == "directory") std::filesystem::create_directory(path);
        if (std::string(kind) == "fifo") {
            // Opening a FIFO for reading normally blocks until a writer comes, so a job that
            // simply opened this name would hang the test.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        // The jobs run one after another in the same directory, so the register that --history
        // opens has already been through the transfer of the job before it.
        for (const auto& job : OPENERS) {
            const RunResult run = runArguments(dir, job);
            EXPECT_EQ(run.err, "") << testing::PrintToString(job);
            EXPECT_EQ(run.exitStatus, 0) << testing::PrintToString(job);
        }
        // symlink_status looks at the link itself. A plain exists would follow the dangling link
        // and report that nothing is there.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
}

TEST(Transfer, AnOldIntentThatDoesNotMatchTheRegisterIsLeftAloneAndEveryJobRefuses) {
    struct Case {
        std::string name;
        std::string store;
        std::string intent;
        std::string said;  // by --check
    };
    const std::string left = ": left as it is, and the register with it\n";
    // In the first case Ann holds 7, neither the old 100 nor the new 150, and the intent is
    // refused although it has its mark. In the second the register ends after Ann's record, where
    // Bob's should begin. In the third the line says 151 while the record beside it in the intent
    // says 150.
    const Case cases[] = {
        {"records changed since", storedRecord(1, "Ann", 'S', 7) + BOB + CY + BOB_TOO,
         intentFile(true),
         "an interrupted transfer from 2 to 1 of 50, in account.transfer, does not match the "
         "register (a record it names holds neither its old nor its new bytes)" +
             left},
        {"a register too short", ANN, intentFile(false),
         "an interrupted transfer from 2 to 1 of 50, in account.transfer, does not match the "
         "register (it names a record past the register's end or between two records)" +
             left},
        {"another transfer's lines", STORE, intentFile(false, JOURNAL.size(), "-in,1,Ann,S,151"),
         "an interrupted transfer from 2 to 1 of 50, in account.transfer, does not match the "
         "register (its journal lines are not its transfer's)" +
             left},
    };
    const std::string refused =
        "tallykeep: account.dat: an interrupted transfer does not match the register's records "
        "or its journal; it is left for you to look at (--check tells what it holds)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.writeStore(c.store);
        dir.writeFile("account.transfer", c.intent);
        const RunResult check = runArguments(dir, {"--check"});
        EXPECT_EQ(check.out, c.said);
        EXPECT_EQ(check.exitStatus, 1);
        // One job that would write and one that only reads: both must refuse, since even a listing
        // could show half of a transfer.
        for (const auto& job : {std::vector<std::string>{"transfer", "1", "2", "1"},
                                std::vector<std::string>{"--export-csv"}}) {
            const RunResult run = runArguments(dir, job);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, refused);
            EXPECT_EQ(run.exitStatus, 1);
        }
        // The menu says the register cannot be opened, and goes on.
        const RunResult menu = dir.run(mainProgram(), "5\n\n8\n\n");
        // The same refusal appears as in the single jobs, but the menu carries on to its normal
        // end, so the exit status is 0 and not 1.
        EXPECT_NE(menu.err.find(refused), std::string::npos) << menu.err;
        EXPECT_EQ(menu.exitStatus, 0);
        // Compared after the check, both jobs and the menu have all run, so none of them may have
        // touched the register or the intent.
        EXPECT_EQ(dir.store(), c.store);
        EXPECT_EQ(dir.readFile("account.transfer"), c.intent);
    }
}

TEST(Transfer, TheMenuSettlesAnInterruptedTransferBeforeItShowsARecord) {
    ProgramDir dir;
    dir.writeStore(ANN + BOB_AFTER + CY + BOB_TOO);
    dir.writeFile("account.transfer", intentFile(false));
    const RunResult run = dir.run(mainProgram(), "4\n2\n\n8\n\n");
    // Bob's record holds 150 when the menu starts, so a shown balance of 200 means that the undo
    // came before the record was read.
    EXPECT_NE(run.out.find("Balance amount : 200"), std::string::npos) << run.out;
    EXPECT_EQ(dir.store(), STORE);
    EXPECT_FALSE(dir.exists("account.transfer"));
}

}  // namespace
