// Two copies of the program on one register: the lock keeps one copy's change from
// being lost to the other's, and a copy that cannot have the register says so and
// changes nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/interactive_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen;

// The test's own lock on the store, taken the way a copy of the program takes it.
class StoreLock {
public:
    StoreLock(const std::filesystem::path& store, int operation)
        : fd_(::open(store.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0 || ::flock(fd_, operation | LOCK_NB) != 0) {
            ADD_FAILURE() << "the test could not lock the store";
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_;
};

const std::string ANN = storedRecord(1, "Ann", 'S', 100);
const std::string BOB = storedRecord(2, "Bob", 'C', 50);
const std::string CY = storedRecord(3, "Cy", 'S', 70);

// The other copy is held inside its wait for the register, on the store it opened, while
// a close replaces that store: it must carry on with the new one.
TEST(TwoCopies, AnOperationWaitingThroughACloseWorksOnTheNewStore) {
    const struct {
        const char* operation;
        std::string input;
        std::string out;
        std::string store;
    } followers[] = {
        {"list", "5\n\n8\n\n",
         MENU + LIST_HEAD + listRow(1, "Ann", 'S', 100) + listRow(3, "Cy", 'S', 70) + MENU +
             CREDITS,
         ANN + CY},
        {"open", "1\n9\nDee\nC\n40\n\n8\n\n", MENU + ALT_OPEN_FORM + CREATED + MENU + CREDITS,
         ANN + CY + storedRecord(9, "Dee", 'C', 40)},
        {"deposit", "2\n1\n25\n\n8\n\n",
         MENU + ACCOUNT_PROMPT + details(1, "Ann", 'S', 100) + DEPOSIT + UPDATED + MENU + CREDITS,
         storedRecord(1, "Ann", 'S', 125) + CY},
    };
    for (const auto& follower : followers) {
        ProgramDir dir;
        dir.writeStore(ANN + BOB + CY);
        InteractiveRun waiter(altProgram(), dir.path());
        {
            StoreLock held(dir.path() / "account.dat", LOCK_EX);
            waiter.send(follower.input);
            ASSERT_TRUE(waiter.waitUntilOpen(dir.path() / "account.dat")) << follower.operation;
            waiter.pause();
        }
        const RunResult close = dir.run(mainProgram(), "6\n2\n\n8\n\n");
        EXPECT_EQ(close.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS)
            << follower.operation;
        waiter.resume();
        const RunResult result = waiter.finish();
        EXPECT_EQ(result.out, follower.out) << follower.operation;
        EXPECT_EQ(result.exitStatus, 0) << follower.operation;
        EXPECT_EQ(dir.store(), follower.store) << follower.operation;
        EXPECT_FALSE(dir.holdsScratchFile()) << follower.operation;
    }
}

// Both copies find no store and create it at the same moment; both records must land
// in the one store that results.
TEST(TwoCopies, CreatingTheStoreAtOnceKeepsBothRecords) {
    for (int round = 0; round < 100; ++round) {
        ProgramDir dir;
        InteractiveRun first(mainProgram(), dir.path());
        InteractiveRun second(altProgram(), dir.path());
        // The last digit's line ends only when both forms are complete, so both appends
        // start together.
        first.send("1\n1\nAnn\nS\n10");
        second.send("1\n2\nBob\nC\n20");
        ASSERT_TRUE(first.waitFor("Enter The Initial amount : "));
        ASSERT_TRUE(second.waitFor("Enter The Initial amount : "));
        first.send("\n\n8\n\n");
        second.send("\n\n8\n\n");
        const RunResult one = first.finish();
        const RunResult two = second.finish();
        ASSERT_NE(one.out.find(CREATED + MENU), std::string::npos) << one.out;
        ASSERT_NE(two.out.find(CREATED + MENU), std::string::npos) << two.out;
        const std::string a = storedRecord(1, "Ann", 'S', 10);
        const std::string b = storedRecord(2, "Bob", 'C', 20);
        const std::optional<std::string> store = dir.store();
        ASSERT_TRUE(store == a + b || store == b + a) << "round " << round;
    }
}

// A lock that stays taken past the wait (a copy stopped in the middle of its file work)
// is still reported, and nothing changes.
TEST(TwoCopies, ALockTakenPastTheWaitIsReportedBusy) {
    ProgramDir dir;
    dir.writeStore(ANN + BOB);
    const StoreLock held(dir.path() / "account.dat", LOCK_EX);
    const struct {
        const char* what;
        std::string input;
        std::string out;
    } cases[] = {
        {"list", "5\n\n8\n\n", MENU + IN_USE + MENU + CREDITS},
        {"enquiry", "4\n1\n\n8\n\n", MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS},
        {"close", "6\n1\n\n8\n\n", MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS},
        {"deposit", "2\n1\n\n8\n\n", MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS},
    };
    for (const auto& c : cases) {
        const RunResult other = dir.run(altProgram(), c.input);
        EXPECT_EQ(other.out, c.out) << c.what;
        EXPECT_EQ(other.err, "") << c.what;
    }
    EXPECT_EQ(dir.store(), ANN + BOB);
}

}  // namespace
