// The intent of an interrupted transfer is the short piece after the register's last
// record. These pieces are written here byte by byte apart from the program, as a crash at
// each step leaves them, and with every field wrong in turn; the next job settles a
// matching one (completed when its first line reached the journal, else undone) and
// refuses every change over any other, touching nothing. Because the piece is inside the
// file, every name of the register sees it, and the journal it names is the one settled.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/history_rows.h"
#include "tests/support/intent_bytes.h"
#include "tests/support/journal_replay.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

const std::string ANN = storedRecord(1, "Ann", 'S', 100);
const std::string BOB = storedRecord(2, "Bob", 'C', 200, 0xAB);
const std::string CY = storedRecord(3, "Cy", 'S', 7);
const std::string STORE = ANN + BOB + CY;
// 50 from account 2 (the second record) to account 1 (the first).
const std::string ANN_AFTER = storedRecord(1, "Ann", 'S', 150);
const std::string BOB_AFTER = storedRecord(2, "Bob", 'C', 150, 0xAB);
const std::string TRANSFERRED = ANN_AFTER + BOB_AFTER + CY;

const std::string JOURNAL = JOURNAL_HEADER +
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,1,Ann,S,100,,,,\r\n"
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,2,Bob,C,200,,,,\r\n"
                            "2027-01-01T09:00:00Z,ann,tallykeep,open,3,Cy,S,7,,,,\r\n";
const std::string OUT_LINE =
    "2027-01-02T10:00:00Z,bo,tallykeep,transfer-out,2,Bob,C,150,50,,,,1\r\n";
const std::string IN_LINE = "2027-01-02T10:00:00Z,bo,tallykeep,transfer-in,1,Ann,S,150,50,,,,2\r\n";

// The identity a piece keeps of the journal at `path`: its inode, hashed.
std::uint64_t journalId(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    std::string bytes;
    putLittle(bytes, static_cast<std::uint64_t>(st.st_ino), 8);
    return fnv1a(bytes);
}

struct Piece {
    std::string magic = "TKX2";
    std::uint64_t fromIndex = 1;
    std::uint64_t toIndex = 0;
    std::int32_t fromNo = 2;
    std::int32_t toNo = 1;
    std::int32_t fromBefore = 200;
    std::int32_t toBefore = 100;
    std::int32_t amount = 50;
    std::uint64_t journalEnd = JOURNAL.size();
    std::uint64_t journalId = 0;
    bool badChecksum = false;

    std::string bytes() const {
        std::string out = magic;
        putLittle(out, fromIndex, 6);
        putLittle(out, toIndex, 6);
        putLittle(out, static_cast<std::uint32_t>(fromNo), 4);
        putLittle(out, static_cast<std::uint32_t>(toNo), 4);
        putLittle(out, static_cast<std::uint32_t>(fromBefore), 4);
        putLittle(out, static_cast<std::uint32_t>(toBefore), 4);
        putLittle(out, static_cast<std::uint32_t>(amount), 4);
        putLittle(out, journalEnd, 8);
        putLittle(out, journalId, 8);
        putLittle(out, fnv1a(out) ^ (badChecksum ? 1 : 0), 8);
        return out;
    }
};

RunResult runJob(const ProgramDir& dir, std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    return dir.run(mainProgram(), "", options);
}

// A register of the three records and its journal, as a crash left them: `records` and the
// piece at the register's end, the transfer's `lines` after the journal's own.
void leave(const ProgramDir& dir, const std::string& records, const std::string& lines,
           Piece piece = {}) {
    dir.writeFile("account.log", JOURNAL + lines);
    piece.journalId = journalId(dir.path() / "account.log");
    dir.writeStore(records + piece.bytes());
}

TEST(TransferPiece, ATransferLeavesNoPieceAndNothingBesideTheRegister) {
    for (const bool journal : {true, false}) {
        ProgramDir dir;
        dir.writeStore(STORE);
        if (journal) dir.writeFile("account.log", JOURNAL);
        const RunResult run = runJob(dir, {"transfer", "2", "1", "50"});
        EXPECT_EQ(run.out, "transfer 2 1: balances 150 150\n");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(dir.store(), TRANSFERRED);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"}));
        const std::string lines = dir.readFile("account.log").value_or("");
        EXPECT_TRUE(lines.starts_with(journal ? JOURNAL : NEW_JOURNAL_HEADER)) << lines;
        EXPECT_EQ(journalLines(lines).size(), journal ? 5U : 2U);
    }
}

// A transfer cut after its first line, which carries a memo and a date: the settling
// makes the second line with both, in a journal of the old header or of the new one.
TEST(TransferPiece, ASettledSecondLineCarriesTheFirstLinesMemoAndDate) {
    const std::string note = ",\"rent, \"\"May\"\" caf\xc3\xa9\",2027-01-02\r\n";
    const std::string out = OUT_LINE.substr(0, OUT_LINE.size() - 2) + note;
    const std::string in = IN_LINE.substr(0, IN_LINE.size() - 2) + note;
    const std::string newJournal = NEW_JOURNAL_HEADER +
                                   inNewForm(JOURNAL.substr(JOURNAL_HEADER.size()));
    for (const std::string& before : {JOURNAL, newJournal}) {
        SCOPED_TRACE(before.substr(0, before.find("\r\n")));
        ProgramDir dir;
        dir.writeFile("account.log", before + out);
        Piece piece;
        piece.journalEnd = before.size();
        piece.journalId = journalId(dir.path() / "account.log");
        dir.writeStore(STORE + piece.bytes());
        const RunResult run = runJob(dir, {"--check"});
        EXPECT_NE(run.out.find("an interrupted transfer from 2 to 1 of 50 was completed\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(dir.store(), TRANSFERRED);
        EXPECT_EQ(dir.readFile("account.log"), before + out + in);
    }
}

TEST(TransferPiece, AMatchingPieceIsSettledAsItsJournalSaysByWhicheverJobOpensNext) {
    struct Case {
        std::string name;
        std::string records;
        std::string lines;
        std::string store;    // after the settling
        std::string journal;  // after the settling
        std::string said;     // by --check
    };
    const std::string completed = "an interrupted transfer from 2 to 1 of 50 was completed\n";
    const std::string undone = "an interrupted transfer from 2 to 1 of 50 was undone\n";
    const std::string both = JOURNAL + OUT_LINE + IN_LINE;
    const Case cases[] = {
        {"both lines, no record written", STORE, OUT_LINE + IN_LINE, TRANSFERRED, both, completed},
        {"both lines, one record written", ANN + BOB_AFTER + CY, OUT_LINE + IN_LINE, TRANSFERRED,
         both, completed},
        {"both lines, both written", TRANSFERRED, OUT_LINE + IN_LINE, TRANSFERRED, both, completed},
        {"the first line whole, the second torn", STORE, OUT_LINE + IN_LINE.substr(0, 30),
         TRANSFERRED, both, completed},
        {"the first line alone", STORE, OUT_LINE, TRANSFERRED, both, completed},
        {"the first line torn", STORE, OUT_LINE.substr(0, 40), STORE, JOURNAL, undone},
        {"no line", STORE, "", STORE, JOURNAL, undone},
    };
    const std::vector<std::vector<std::string>> openers = {
        {"--check"}, {"show", "3"}, {"deposit", "3", "1"}, {"history", "1"}};
    for (const Case& c : cases) {
        for (const auto& opener : openers) {
            SCOPED_TRACE(c.name + ", opened by " + opener[0]);
            ProgramDir dir;
            leave(dir, c.records, c.lines);
            const RunResult run = runJob(dir, opener);
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const std::string store = dir.store().value_or("");
            EXPECT_EQ(store.substr(0, 128), c.store.substr(0, 128));
            const std::string journal = dir.readFile("account.log").value_or("");
            EXPECT_TRUE(journal.starts_with(c.journal)) << journal;
            if (opener[0] == "--check") {
                EXPECT_EQ(store, c.store);
                EXPECT_EQ(journal, c.journal);
                EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
            }
        }
    }
}

TEST(TransferPiece, APieceCutShortIsRemovedAndNoRecordTouched) {
    const std::string whole = Piece{}.bytes();
    for (const std::string& piece :
         {whole.substr(0, 1), whole.substr(0, 4), whole.substr(0, 59), std::string(60, '\0')}) {
        SCOPED_TRACE(piece.size());
        ProgramDir dir;
        dir.writeFile("account.log", JOURNAL);
        dir.writeStore(STORE + piece);
        const RunResult run = runJob(dir, {"--check"});
        EXPECT_NE(run.out.find("the intent of an interrupted transfer at the end of account.dat "
                               "was cut short before any record changed: removed\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(dir.store(), STORE);
        EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
    }
}

// A piece that does not match the register in every field is left as it is: every job
// that reads or changes the register refuses with one line, and --check says what is wrong.
TEST(TransferPiece, APieceWithAnyFieldWrongIsForeignAndEveryJobRefuses) {
    struct Case {
        std::string name;
        std::function<void(Piece&)> change;
        std::string records = STORE;
        std::string lines = OUT_LINE + IN_LINE;
        std::string why;  // in --check's line
    };
    const std::string known =
        "an interrupted transfer from 2 to 1 of 50, in account.dat, does "
        "not match the register (";
    const Case cases[] = {
        {"the magic", [](Piece& p) { p.magic = "TKX3"; }, STORE, OUT_LINE + IN_LINE,
         "account.dat ends with the damaged intent of an interrupted transfer (its bytes are no "
         "whole transfer's"},
        {"the checksum", [](Piece& p) { p.badChecksum = true; }, STORE, OUT_LINE + IN_LINE,
         "account.dat ends with the damaged intent of an interrupted transfer (its bytes are no "
         "whole transfer's"},
        {"an index past the end", [](Piece& p) { p.fromIndex = 3; }, STORE, OUT_LINE + IN_LINE,
         known + "it names a record past the register's end"},
        {"one index twice", [](Piece& p) { p.toIndex = 1; }, STORE, OUT_LINE + IN_LINE,
         known + "it names one record for both accounts"},
        {"the number paid from", [](Piece& p) { p.fromNo = 3; }, STORE, OUT_LINE + IN_LINE,
         "an interrupted transfer from 3 to 1 of 50, in account.dat, does not match the register "
         "(a record it names has another number"},
        {"the number paid into", [](Piece& p) { p.toNo = 3; }, STORE, OUT_LINE + IN_LINE,
         "an interrupted transfer from 2 to 3 of 50, in account.dat, does not match the register "
         "(a record it names has another number"},
        {"a balance before", [](Piece& p) { p.fromBefore = 210; }, STORE, OUT_LINE + IN_LINE,
         known + "a record it names holds neither the old nor the new balance"},
        {"the amount", [](Piece& p) { p.amount = 40; }, STORE, OUT_LINE + IN_LINE,
         "an interrupted transfer from 2 to 1 of 40, in account.dat, does not match the register "
         "(the journal's line after the transfer's start is not its first line"},
        {"a total not kept", [](Piece& p) { p.toBefore = 90; }, STORE, OUT_LINE + IN_LINE,
         known + "a record it names holds neither the old nor the new balance"},
        {"more than the balance paid from", [](Piece& p) { p.fromBefore = 20; },
         storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 20, 0xAB) + CY,
         OUT_LINE + IN_LINE, known + "its amount is more than the balance paid from"},
        {"where the journal's lines begin", [](Piece& p) { p.journalEnd -= 2; }, STORE,
         OUT_LINE + IN_LINE,
         known + "the journal's line after the transfer's start is not its first line"},
        {"a journal end past the journal", [](Piece& p) { p.journalEnd = 1 << 20; }, STORE,
         OUT_LINE + IN_LINE,
         known + "the journal is shorter than where the transfer's lines begin"},
        {"another transfer's lines", [](Piece&) {}, STORE,
         "2027-01-02T10:00:00Z,bo,tallykeep,transfer-out,2,Bob,C,150,50,,,,3\r\n",
         known + "the journal's line after the transfer's start is not its first line"},
        {"arbitrary bytes after its lines", [](Piece&) {}, STORE, OUT_LINE + IN_LINE + "x,y\r\n",
         known + "the journal's lines after the transfer's first line are not its second"},
        {"a record written without its lines", [](Piece&) {}, ANN + BOB_AFTER + CY, "",
         known + "a record holds its new balance, but its lines are not in the journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.writeFile("account.log", JOURNAL + c.lines);
        Piece piece;
        piece.journalId = journalId(dir.path() / "account.log");
        c.change(piece);
        const std::string store = c.records + piece.bytes();
        dir.writeStore(store);
        const RunResult check = runJob(dir, {"--check"});
        EXPECT_EQ(check.out, c.why + "): left as it is, and the register with it\n");
        EXPECT_EQ(check.exitStatus, 1);
        for (const auto& job : std::vector<std::vector<std::string>>{
                 {"deposit", "3", "1"}, {"transfer", "3", "1", "1"}, {"list"}}) {
            const RunResult run = runJob(dir, job);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err,
                      "tallykeep: account.dat: an interrupted transfer does not match the "
                      "register's records or its journal; it is left for you to look at "
                      "(--check tells what it holds)\n");
            EXPECT_EQ(run.exitStatus, 1);
        }
        EXPECT_EQ(dir.store(), store);
        EXPECT_EQ(dir.readFile("account.log"), JOURNAL + c.lines);
    }
}

// The piece travels with the file: a second name (a hard link) sees it too, but settles it
// only against the journal it names, which is the first name's.
TEST(TransferPiece, AHardLinkedRegisterIsSettledOnlyUnderTheNameWhoseJournalHoldsTheLines) {
    ProgramDir dir;
    leave(dir, STORE, OUT_LINE);
    fs::create_hard_link(dir.path() / "account.dat", dir.path() / "other.dat");
    dir.writeFile("other.log", JOURNAL);
    const std::string left = dir.store().value_or("");
    const RunResult other = runJob(dir, {"-f", "other.dat", "deposit", "3", "1"});
    EXPECT_EQ(other.err,
              "tallykeep: other.dat: an interrupted transfer's lines are in the journal of another "
              "name of this register (a hard link): open it by the name the transfer was made "
              "under\n");
    EXPECT_EQ(other.exitStatus, 1);
    EXPECT_EQ(dir.store(), left);
    EXPECT_EQ(dir.readFile("other.log"), JOURNAL);
    const RunResult check = runJob(dir, {"-f", "other.dat", "--check"});
    EXPECT_NE(check.out.find("(its lines are in the journal of another name of the register)"),
              std::string::npos)
        << check.out;
    // Under its own name it is completed, and the other name then sees the register whole.
    const RunResult first = runJob(dir, {"show", "1"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(dir.store(), TRANSFERRED);
    EXPECT_EQ(dir.readFile("account.log"), JOURNAL + OUT_LINE + IN_LINE);
    EXPECT_EQ(runJob(dir, {"-f", "other.dat", "show", "1"}).out, "1\tAnn\tS\t150\n");
    // A transfer made under either name goes to that name's journal.
    const RunResult made = runJob(dir, {"-f", "other.dat", "transfer", "1", "3", "5"});
    EXPECT_EQ(made.out, "transfer 1 3: balances 145 12 (other.dat)\n");
    EXPECT_EQ(journalLines(dir.readFile("other.log").value_or("")).size(), 5U);
}

// The piece has the register's owner, mode and ACL, so whoever may change the register
// may settle it: on a register shared by a group, another member's job completes it.
TEST(TransferPiece, OnAGroupSharedRegisterAnotherMemberSettlesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users of one group";
    ProgramDir dir;
    dir.shareWithEveryone();
    leave(dir, STORE, OUT_LINE + IN_LINE);
    const gid_t group = 4242;
    for (const char* name : {"account.dat", "account.log"}) {
        const fs::path path = dir.path() / name;
        ASSERT_EQ(::chown(path.c_str(), 4201, group), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    }
    RunOptions other;
    other.uid = 4202;
    other.gid = group;
    other.groups = {group};
    other.arguments = {"deposit", "3", "1"};
    const RunResult run = dir.run(mainProgram(), "", other);
    EXPECT_EQ(run.out, "deposit 3: balance 8\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(dir.store(), ANN_AFTER + BOB_AFTER + storedRecord(3, "Cy", 'S', 8));
    // A member who may only read is told, never shown a half-made transfer.
    ProgramDir readOnly;
    readOnly.shareWithEveryone();
    leave(readOnly, STORE, OUT_LINE + IN_LINE);
    ASSERT_EQ(::chmod((readOnly.path() / "account.dat").c_str(), 0644), 0);
    RunOptions reader;
    reader.uid = 4203;
    reader.gid = 4203;
    reader.arguments = {"list"};
    const RunResult listed = readOnly.run(mainProgram(), "", reader);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err,
              "tallykeep: account.dat: an interrupted transfer waits to be settled by "
              "a copy that may write the register\n");
    EXPECT_EQ(listed.exitStatus, 1);
}

// A register restored from a backup brings its own piece, or none: a later transfer's
// piece cannot be applied to it, since the piece is gone with the file it was in.
TEST(TransferPiece, ARestoredRegisterCarriesNoLaterTransfer) {
    ProgramDir dir;
    dir.writeStore(STORE);
    dir.writeFile("account.log", JOURNAL);
    fs::create_directory(dir.path() / "bk");
    ASSERT_EQ(runJob(dir, {"backup", "bk"}).exitStatus, 0);
    // A later transfer, interrupted after its lines: its piece is in the live register.
    leave(dir, STORE, OUT_LINE + IN_LINE);
    // The restore: the backup's pair copied over the live one.
    fs::copy_file(dir.path() / "bk/account.dat", dir.path() / "account.dat",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(dir.path() / "bk/account.log", dir.path() / "account.log",
                  fs::copy_options::overwrite_existing);
    const RunResult run = runJob(dir, {"--check"});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out.find("transfer"), std::string::npos) << run.out;
    EXPECT_EQ(dir.store(), STORE);
    EXPECT_EQ(dir.readFile("account.log"), JOURNAL);
}

// A register named like the old intent file is a register like any other, and no job on
// account.dat takes it for an intent.
TEST(TransferPiece, ARegisterNamedLikeTheOldIntentIsARegister) {
    ProgramDir dir;
    dir.writeStore(STORE);
    dir.writeFile("account.transfer", STORE);
    EXPECT_EQ(runJob(dir, {"transfer", "2", "1", "50"}).exitStatus, 0);
    const RunResult named = runJob(dir, {"-f", "account.transfer", "deposit", "3", "1"});
    EXPECT_EQ(named.out, "deposit 3: balance 8 (account.transfer)\n");
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(dir.store(), TRANSFERRED);
    EXPECT_EQ(dir.readFile("account.transfer"), ANN + BOB + storedRecord(3, "Cy", 'S', 8));
}

}  // namespace
