// A close holds its new store locked from before the rename until the directory is
// synced: until then a crash could still bring the old store back under its name, and
// a change the other copy made to the new one would be lost with it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/fault_run.h"
#include "tests/support/interactive_run.h"
#include "tests/support/paused_copy.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace screen;

TEST(CloseCommit, TheNewStoreIsLockedUntilItsDirectoryIsSynced) {
    ProgramDir dir;
    dir.writeStore(storedRecord(1, "Ann", 'S', 100) + storedRecord(2, "Bob", 'C', 50));
    std::unique_ptr<InteractiveRun> closer;
    {
        // The close stops itself right after the rename, before the directory sync.
        const ScopedEnvironment faults({{"LD_PRELOAD", faultInjectorPath()},
                                        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                        {"TALLYKEEP_FAULT_KIND", "rename"},
                                        {"TALLYKEEP_FAULT_AT", "1"},
                                        {"TALLYKEEP_FAULT_MODE", "stop-after"}});
        closer = std::make_unique<InteractiveRun>(mainProgram(), dir.path());
    }
    closer->send("6\n2\n\n8\n\n");
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(closer->pid()), &info, WSTOPPED | WNOWAIT), 0);
    ASSERT_EQ(info.si_code, CLD_STOPPED);
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 100)) << "the new store is in place";

    const RunResult early = dir.run(altProgram(), "2\n1\n\n8\n\n");
    EXPECT_EQ(early.out, MENU + ACCOUNT_PROMPT + IN_USE + MENU + CREDITS);

    closer->resume();
    const RunResult closed = closer->finish();
    EXPECT_EQ(closed.out, MENU + ACCOUNT_PROMPT + DELETED + MENU + CREDITS);
    const RunResult later = dir.run(altProgram(), "2\n1\n25\n\n8\n\n");
    EXPECT_EQ(later.out, MENU + ACCOUNT_PROMPT + details(1, "Ann", 'S', 100) + DEPOSIT + UPDATED +
                             MENU + CREDITS);
    EXPECT_EQ(dir.store(), storedRecord(1, "Ann", 'S', 125));
}

}  // namespace
