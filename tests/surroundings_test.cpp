// The register in unusual surroundings: behind a symbolic link, read-only, shared by the
// users of a group, replaced by something that is no regular file, under a file-size
// limit, and in a system without /proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;

using namespace screen;

// The three balances 10, 20 and 30 add up to the 60 that the check below reports. The tests join
// these records end to end to form a store, so an expected store is written the same way: ONE +
// THREE is the register after account 2 is closed.
const std::string ONE = storedRecord(1, "One", 'S', 10, 0x11);
const std::string TWO = storedRecord(2, "Two", 'C', 20, 0x22);
const std::string THREE = storedRecord(3, "Three", 'S', 30, 0x33);

// One whole run typed in advance: choice 6, the account number, an empty line to get back to the
// menu, then 8 and a last empty line to leave. Screens are compared in full, so the menu is
// expected twice around the answer.
std::string closeSession(const std::string& number) { return "6\n" + number + "\n\n8\n\n"; }

// The word struct is needed in the return type because the function stat hides the type of the
// same name. The call follows links, so it describes the file a link leads to. On failure the test
// is marked failed and the caller gets a zeroed structure.
struct stat statOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st;
}

// File access is judged by the effective user, not the one who logged in, hence geteuid.
bool runningAsRoot() { return ::geteuid() == 0; }

// Being set is enough, even to an empty value. The /proc test uses this to fail where it would
// otherwise skip, so that a CI run cannot quietly lose it.
bool underCi() { return std::getenv("CI") != nullptr; }

TEST(Surroundings, AStoreBehindALinkIsClosedWhereTheLinkPoints) {
    // The directory the link leads to keeps a register of its own, and a file of the
    // user's named as the scratch file once was: neither may be touched. A scratch file
    // that a killed copy left there goes.
    const std::string otherRegister = storedRecord(7, "Other", 'C', 70);
    const struct {
        const char* what;
        bool relativeChain;
    } cases[] = {{"an absolute link", false}, {"a chain of two relative links", true}};
    // Each case goes through three runs on the same pair of directories: a check that only
    // reports, a close that rewrites the store, then an opening and a deposit. The order matters,
    // as the check must see the leftover scratch file before the close removes it.
    for (const auto& c : cases) {
        ProgramDir home;
        ProgramDir shared;
        shared.writeFile("shared.dat", ONE + TWO + THREE);
        shared.writeFile("account.dat", otherRegister);
        shared.writeFile("Temp.dat", "the other register's scratch file");
        shared.writeLeftoverScratchFile("Temp.dat.Kill01", "left by a killed copy");
        const fs::path target = shared.path() / "shared.dat";
        if (c.relativeChain) {
            // A relative link is resolved from the directory that holds it, so the path is worked
            // out from home. The chain runs from account.dat to hop to shared.dat.
            fs::create_symlink(fs::relative(target, home.path()), home.path() / "hop");
            fs::create_symlink("hop", home.path() / "account.dat");
        } else {
            fs::create_symlink(target, home.path() / "account.dat");
        }
        // Taken once the links exist and before the first run, so the later comparison shows up
        // anything the program adds to the link's own directory.
        const std::vector<std::string> homeNames = home.names();

        RunOptions check;
        check.arguments = {"--check"};
        const RunResult checked = home.run(mainProgram(), "", check);
        // "left by a killed copy" is 21 characters long, which gives the size reported. The plain
        // Temp.dat beside it is not mentioned, since it is the user's file.
        EXPECT_EQ(checked.out, "leftover scratch file " + shared.path().string() +
                                   "/Temp.dat.Kill01, 21 bytes: the next close or import "
                                   "removes it\n3 records, total balance 60\n")
            << c.what;
        RunResult run = home.run(mainProgram(), closeSession("2"));
        EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS) << c.what;
        EXPECT_EQ(shared.readFile("shared.dat"), ONE + THREE) << c.what;
        // Renaming a new store onto account.dat itself would put a regular file in place of the
        // link and leave shared.dat with the old records.
        EXPECT_TRUE(fs::is_symlink(home.path() / "account.dat")) << c.what;
        EXPECT_EQ(home.names(), homeNames) << c.what;
        // The journal takes its name and place from the link's target, so it is shared.log here
        // and not account.log in home. Temp.dat.Kill01 is gone after the close.
        EXPECT_EQ(shared.names(),
                  (std::vector<std::string>{"Temp.dat", "account.dat", "shared.dat", "shared.log"}))
            << c.what;
        EXPECT_EQ(shared.readFile("account.dat"), otherRegister) << c.what;
        EXPECT_EQ(shared.readFile("Temp.dat"), "the other register's scratch file") << c.what;

        // Every other choice goes through the link too.
        run = home.run(mainProgram(), "1\n4\nFour\nS\n40\n\n2\n4\n5\n\n8\n\n");
        // Account 4 opens with 40 and the deposit adds 5, giving 45. Its record goes after THREE.
        EXPECT_EQ(shared.readFile("shared.dat"), ONE + THREE + storedRecord(4, "Four", 'S', 45))
            << c.what;
        EXPECT_TRUE(fs::is_symlink(home.path() / "account.dat")) << c.what;
    }
}

// The options a test runs a program as another user with; as root, the program runs as
// `uid` in group `gid` (and `groups`), since root may write any file.
RunOptions asUser(uid_t uid, gid_t gid, std::vector<gid_t> groups = {}) {
    RunOptions options;
    options.uid = uid;
    options.gid = gid;
    options.groups = std::move(groups);
    return options;
}

TEST(Surroundings, AReadOnlyStoreIsChangedByNoChoice) {
    // The inputs stop at the account number, because the store is refused before an amount or any
    // new detail is asked for.
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"deposit", "2\n1\n"},
        {"withdrawal", "3\n1\n"},
        {"close", "6\n1\n"},
        {"edit", "7\n1\n"},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        dir.writeStore(ONE + TWO);
        RunOptions options;
        // Root passes over permission bits, so the store is given to user 4242 and the program
        // runs as that user. Without root, the user running the tests already owns the store and
        // default options will do.
        if (runningAsRoot()) {
            dir.shareWithEveryone();
            ASSERT_EQ(::chown((dir.path() / "account.dat").c_str(), 4242, 4242), 0);
            options = asUser(4242, 4242);
        }
        fs::permissions(dir.path() / "account.dat",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // A close that swapped in a new file would change the inode even if the records came out
        // equal, so the contents alone would not prove the store was left in place.
        const ino_t before = statOf(dir.path() / "account.dat").st_ino;
        const RunResult run = dir.run(mainProgram(), c.input + "\n8\n\n", options);
        EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + OPEN_FAILURE + MENU + CREDITS) << c.what;
        EXPECT_EQ(run.err, "tallykeep: account.dat: Permission denied\n") << c.what;
        EXPECT_EQ(dir.store(), ONE + TWO) << c.what;
        EXPECT_EQ(statOf(dir.path() / "account.dat").st_ino, before) << c.what;
        // The refusal must come before a journal or a scratch file is made.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"}) << c.what;
    }
}

// The access ACL of `file`, empty when it has none.
std::string aclOf(const fs::path& file) {
    // An attribute longer than the buffer makes getxattr fail, and the result is then empty, just
    // as for a file without an ACL.
    char buffer[256];
    const ssize_t n = ::getxattr(file.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    // The attribute is binary and may hold zero bytes, so the string is built from its length.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(Surroundings, ACloseKeepsTheOwnerGroupModeAndAcl) {
    if (!runningAsRoot()) {
        GTEST_SKIP() << "needs root (run the tests as root), to give the store another owner "
                        "and to run as other users";
    }
    constexpr uid_t OWNER = 4242;
    constexpr gid_t GROUP = 4343;
    constexpr uid_t COLLEAGUE = 4545;  // in the group, not the owner
    // Returns the ACL that was set, or an empty string where the file system refuses it. aclOf
    // gives the same empty string there, so the comparison after the close holds in both cases.
    const auto prepare = [&](const ProgramDir& dir) {
        dir.shareWithEveryone();
        dir.writeStore(ONE + TWO + THREE);
        const fs::path store = dir.path() / "account.dat";
        EXPECT_EQ(::chown(store.c_str(), OWNER, GROUP), 0);
        EXPECT_EQ(::chmod(store.c_str(), 0660), 0);
        // The ACL is set after the chmod, since a chmod on a file with an ACL can alter the ACL's
        // mask entry.
        const std::string acl = accessAcl(4444);
        const bool aclKept = ::setxattr(store.c_str(), "system.posix_acl_access", acl.data(),
                                        acl.size(), 0) == 0;
        return aclKept ? acl : std::string();
    };

    // Root and the owner (in the group) close an account: the new store is theirs as before.
    const struct {
        // The owner's primary group is 4242 and the store's group 4343 is only a supplementary
        // one. A file the owner creates would normally get 4242, so the group has to be set on
        // purpose, which a member of 4343 may do.
        const char* who;
        RunOptions options;
    } keepers[] = {{"root", {}}, {"the owner", asUser(OWNER, OWNER, {GROUP})}};
    for (const auto& k : keepers) {
        ProgramDir dir;
        const std::string acl = prepare(dir);
        const RunResult run = dir.run(mainProgram(), closeSession("2"), k.options);
        EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS) << k.who;
        EXPECT_EQ(dir.store(), ONE + THREE) << k.who;
        const struct stat st = statOf(dir.path() / "account.dat");
        EXPECT_EQ(st.st_uid, OWNER) << k.who;
        EXPECT_EQ(st.st_gid, GROUP) << k.who;
        // The mask drops the file type bits that st_mode also carries and keeps the permission and
        // set-id bits.
        EXPECT_EQ(st.st_mode & 07777, 0660u) << k.who;
        EXPECT_EQ(aclOf(dir.path() / "account.dat"), acl) << k.who;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"})) << k.who;
        // The journal made by the close may be written by whoever may change the store.
        const struct stat journal = statOf(dir.path() / "account.log");
        EXPECT_EQ(journal.st_uid, OWNER) << k.who;
        EXPECT_EQ(journal.st_gid, GROUP) << k.who;
        EXPECT_EQ(journal.st_mode & 07777, 0660u) << k.who;
    }

    // A colleague may change the records but cannot give a new store the owner's name.
    ProgramDir dir;
    prepare(dir);
    const ino_t before = statOf(dir.path() / "account.dat").st_ino;
    // Membership of group 4343 lets user 4545 write to the store, but giving a file to another
    // owner takes privilege. The close must therefore be refused, with the same inode, the same
    // records and no new files.
    const RunResult run = dir.run(mainProgram(), closeSession("2"),
                                  asUser(COLLEAGUE, COLLEAGUE, {GROUP}));
    EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT +
                           "\n\nRecord not deleted: the register's owner or group cannot be kept" +
                           MENU + CREDITS);
    EXPECT_EQ(dir.store(), ONE + TWO + THREE);
    EXPECT_EQ(statOf(dir.path() / "account.dat").st_ino, before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"});
}

// Every menu choice that uses the register is tried on each odd file, then the two command-line
// options, each in a fresh directory.
TEST(Surroundings, AnythingButARegularFileIsRefusedAtOnce) {
    const struct {
        const char* what;
        std::string input;
        // Opening an account takes the whole form first and gives the reason on the screen. The
        // others show the general failure, and the list does so without asking for a number.
        std::string said;
    } choices[] = {
        {"open", "1\n5\nFive\nS\n50\n",
         OPEN_FORM + ACCOUNT_NOT_SAVED + "account.dat is not a regular file"},
        {"deposit", "2\n1\n", ACCOUNT_PROMPT + OPEN_FAILURE},
        {"withdrawal", "3\n1\n", ACCOUNT_PROMPT + OPEN_FAILURE},
        {"enquiry", "4\n1\n", ACCOUNT_PROMPT + OPEN_FAILURE},
        {"list", "5\n", OPEN_FAILURE},
        {"close", "6\n1\n", ACCOUNT_PROMPT + OPEN_FAILURE},
        {"edit", "7\n1\n", ACCOUNT_PROMPT + OPEN_FAILURE},
    };
    const struct {
        const char* what;
        void (*make)(const ProgramDir& dir);
    } oddFiles[] = {
        {"a FIFO",
         [](const ProgramDir& dir) {
             // A failed ASSERT returns from this lambda only; the test itself goes on with the
             // run.
             ASSERT_EQ(::mkfifo((dir.path() / "account.dat").c_str(), 0666), 0);
         }},
        {"a link to a FIFO",
         [](const ProgramDir& dir) {
             ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0666), 0);
             fs::create_symlink("pipe", dir.path() / "account.dat");
         }},
        {"a link to a device",
         [](const ProgramDir& dir) {
             fs::create_symlink("/dev/null", dir.path() / "account.dat");
         }},
    };
    RunOptions options;
    options.timeoutSeconds = 10;  // a FIFO that blocks fails the test in seconds
    for (const auto& odd : oddFiles) {
        for (const auto& choice : choices) {
            ProgramDir dir;
            odd.make(dir);
            const RunResult run = dir.run(mainProgram(), choice.input + "\n8\n\n", options);
            EXPECT_EQ(run.out, MENU + choice.said + MENU + CREDITS)
                << odd.what << ", " << choice.what;
            // Where the screen shows only the general failure, the reason goes to standard error.
            // Where the screen already gives it, standard error must stay empty.
            const bool told = choice.said.find(OPEN_FAILURE) != std::string::npos;
            EXPECT_EQ(run.err, told ? "tallykeep: account.dat: not a regular file\n" : "")
                << odd.what << ", " << choice.what;
        }
        for (const char* option : {"--check", "--export-csv"}) {
            ProgramDir dir;
            odd.make(dir);
            RunOptions withOption = options;
            withOption.arguments = {option};
            const RunResult run = dir.run(altProgram(), "", withOption);
            EXPECT_EQ(run.exitStatus, 1) << odd.what << ", " << option;
            EXPECT_EQ(run.out, "") << odd.what << ", " << option;
            EXPECT_EQ(run.err, "tallykeep-alt: account.dat: not a regular file\n")
                << odd.what << ", " << option;
        }
    }
}

TEST(Surroundings, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    const struct {
        const char* what;
        std::string input;
        // Counted in 64 bytes a record. Three records fill the limit of 192, so a fourth cannot be
        // added. The close needs two records, 128 bytes, for its new store and may write only 64.
        std::uint64_t limit;
        std::string said;
    } cases[] = {
        {"open", "1\n5\nFive\nS\n50\n", 3 * 64, OPEN_FORM + ACCOUNT_NOT_SAVED + "File too large"},
        {"close", "6\n1\n", 64, ACCOUNT_PROMPT + "\n\nRecord not deleted: File too large"},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        dir.writeStore(ONE + TWO + THREE);
        RunOptions options;
        options.fileSizeLimit = c.limit;
        options.ignoreFileSizeSignal = false;  // the program must ignore it itself
        const RunResult run = dir.run(mainProgram(), c.input + "\n8\n\n", options);
        // A write past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error instead, and the session can report it and
        // return to the menu.
        EXPECT_EQ(run.signal, 0) << c.what;
        EXPECT_EQ(run.out, MENU + c.said + MENU + CREDITS) << c.what;
        EXPECT_EQ(dir.store(), ONE + TWO + THREE) << c.what;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"account.dat"}) << c.what;
    }
}

// An import reads a file of any name, the one a close once built its register in
// included, and leaves it as it was.
TEST(Surroundings, AnImportLeavesItsInputWhateverItsName) {
    const std::string csv = "number,name,type,balance\r\n9,Nine,S,90\r\n";
    for (const bool withStore : {true, false}) {
        ProgramDir dir;
        if (withStore) dir.writeStore(ONE);
        dir.writeFile("Temp.dat", csv);
        RunOptions options;
        options.arguments = {"--import-csv", "Temp.dat"};
        const RunResult run = dir.run(mainProgram(), "", options);
        EXPECT_EQ(run.out, "imported 1 record\n") << withStore << run.err;
        // The imported record follows what the register held; without a store, one is made with
        // that record alone.
        EXPECT_EQ(dir.store(), (withStore ? ONE : "") + storedRecord(9, "Nine", 'S', 90));
        EXPECT_EQ(dir.readFile("Temp.dat"), csv);
        EXPECT_EQ(dir.names(),
                  (std::vector<std::string>{"Temp.dat", "account.dat", "account.log"}));
    }
}

TEST(Surroundings, TheFirstStoreIsMadeWithoutProc) {
    // /proc is hidden under an empty file system in a mount namespace of the run's own.
    const char* const hideProc = "mount -t tmpfs none /proc && exec \"$0\"";
    ProgramDir probe;
    RunOptions probing;
    // A trial run of the same mount, which also checks that /proc/self has really vanished. Its
    // exit status decides whether the cases below can run at all.
    probing.arguments = {"-m", "sh", "-c", "mount -t tmpfs none /proc && test ! -e /proc/self"};
    const RunResult allowed = probe.run("/usr/bin/unshare", "", probing);
    if (allowed.exitStatus != 0) {
        if (underCi()) FAIL() << "unshare -m with a mount over /proc is refused: " << allowed.err;
        GTEST_SKIP() << "unshare -m with a mount over /proc is not allowed here (it takes "
                        "root, and unshare of the Debian package util-linux)";
    }
    const struct {
        const char* what;
        // No value means that no file is made, which differs from an empty file.
        std::optional<std::string> before;
    } cases[] = {{"no store", std::nullopt}, {"an empty store", ""}, {"a torn store", "torn"}};
    for (const auto& c : cases) {
        ProgramDir dir;
        if (c.before) dir.writeStore(*c.before);
        // The new store's private file is a scratch file too, and goes the same way.
        if (!c.before) dir.writeLeftoverScratchFile("Temp.dat.Kill01", "left by a killed copy");
        RunOptions options;
        options.arguments = {"-m", "sh", "-c", hideProc, mainProgram()};
        const RunResult run = dir.run("/usr/bin/unshare", "1\n5\nFive\nS\n50\n\n8\n\n", options);
        EXPECT_NE(run.out.find("\n\n\t\t\tAccount Created.."), std::string::npos)
            << c.what << ": " << run.out;
        // The store must hold record 5 and nothing else, so the four bytes of "torn" are not kept
        // in front of it.
        EXPECT_EQ(dir.store(), storedRecord(5, "Five", 'S', 50)) << c.what;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"account.dat", "account.log"})) << c.what;
    }
}

}  // namespace
