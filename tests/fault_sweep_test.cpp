// Every watched call that a changing operation makes is failed in turn, once and from
// then on; after each run the operation has either said it succeeded and the store holds
// the new records, or said it failed and the store holds the old ones.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <optional>

#include "tests/changing_operations.h"
#include "tests/fault_run.h"

namespace {

// The promise, checked after one run: success and the new records, failure and the old
// ones, or (for closing only) the new records not confirmed on disk. `reason` is the
// text the failure must give, when the run failed through the injected error.
void expectAllowedOutcome(const ProgramDir& dir, const ChangingOperation& op, const RunResult& run,
                          const std::string& reason) {
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(0, MENU.size()), MENU);
    const std::string ending = MENU + CREDITS;
    EXPECT_TRUE(run.out.size() >= ending.size() &&
                run.out.compare(run.out.size() - ending.size(), ending.size(), ending) == 0);
    EXPECT_FALSE(dir.exists("Temp.dat"));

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
        EXPECT_EQ(dir.store(), op.before);
        const bool openFailed = occurrences(words, FILE_OPEN_FAILURE) == 1;
        if (!openFailed) {
            EXPECT_NE(words.find(reason), std::string::npos) << words;
        }
    }
    if (unconfirmed == 1) {
        EXPECT_NE(words.find(op.unconfirmed + reason), std::string::npos) << words;
    }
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
        const RunResult cleanRun = runWithFault(dir, mainProgram(), op.input, Fault{}, &clean);
        ASSERT_TRUE(clean.present);
        ASSERT_EQ(occurrences(cleanRun.out, op.success), 1u) << said(cleanRun.out);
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
                    const Fault fault{kind, at, variant.mode, variant.error, -1};
                    const RunResult run = runWithFault(dir, mainProgram(), op.input, fault, &report);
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

}  // namespace
