// A real full disk: the store lives on a small tmpfs, mounted in a mount namespace of
// its own, with every free page taken. Opening and closing need new pages and must fail
// with the old store kept; a deposit rewrites its record in place and still works.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/fault_run.h"
#include "tests/support/screen_texts.h"

namespace {

namespace fs = std::filesystem;

// 64 records fill one 4 KiB page exactly, so one more record needs a page of its own.
std::string onePageStore() {
    std::string bytes;
    for (int i = 1; i <= 64; ++i) bytes += storedRecord(i, "Holder", 'S', 100 + i);
    return bytes;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FullDiskRun {
    bool ran = false;
    std::string out;
    int exitStatus = -1;
    std::optional<std::string> store;
    bool scratchLeft = false;
};

// Runs `input` against `store` on a full tmpfs mounted over the work directory.
FullDiskRun runOnFullDisk(const std::string& store, const std::string& input) {
    ProgramDir dir;
    const fs::path outside = dir.path().parent_path();
    { std::ofstream(outside / "store", std::ios::binary) << store; }
    const char* const script = R"(
        set -e
        mount -t tmpfs -o size=64k tmpfs "$PWD"
        cd "$PWD"
        cp "$3/store" account.dat
        rm "$3/store"
        dd if=/dev/zero of=filler bs=4096 2>/dev/null || true
        status=0
        "$1" > "$3/out" || status=$?
        echo "$status" > "$3/status"
        if [ -e account.dat ]; then cp account.dat "$3/store"; fi
        for f in Temp.dat.??????; do if [ -e "$f" ]; then touch "$3/scratch-left"; fi; done
    )";
    Command command;
    command.argv = {"unshare", "-Urm",          "sh", "-c", script, "sh", mainProgram(),
                    "unused",  outside.string()};
    command.input = input;
    const RunResult shell = runCommand(dir.path(), command);
    FullDiskRun run;
    if (shell.exitStatus != 0 || !fs::exists(outside / "status")) {
        if (std::getenv("CI") != nullptr) {
            ADD_FAILURE() << "cannot mount a tmpfs in a namespace of our own: " << shell.err;
        }
        return run;
    }
    run.ran = true;
    run.out = slurp(outside / "out");
    run.exitStatus = static_cast<int>(std::strtol(slurp(outside / "status").c_str(), nullptr, 10));
    if (fs::exists(outside / "store")) run.store = slurp(outside / "store");
    run.scratchLeft = fs::exists(outside / "scratch-left");
    return run;
}

TEST(DiskFull, OpeningAndClosingFailAndKeepTheStoreButADepositWorks) {
    const std::string store = onePageStore();
    const std::string noSpace = std::strerror(ENOSPC);
    std::string deposited = store;
    deposited.replace(2 * 64, 64, storedRecord(3, "Holder", 'S', 103 + 50));
    struct Case {
        const char* name;
        std::string input;
        std::string said;
        std::string after;
    };
    const Case cases[] = {
        {"open", "1\n99\nNew\nS\n10\n\n8\n\n", screen::ACCOUNT_NOT_SAVED + noSpace, store},
        {"close", "6\n5\n\n8\n\n", screen::RECORD_NOT_DELETED + noSpace, store},
        // The journal cannot be made on the full disk; the deposit stands and says so.
        {"deposit", "2\n3\n50\n\n8\n\n", screen::UPDATED + screen::NOT_JOURNALED + noSpace,
         deposited},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FullDiskRun run = runOnFullDisk(store, c.input);
        if (!run.ran)
            GTEST_SKIP() << "no mount namespace with a tmpfs here (it takes root and unshare, of "
                            "the Debian package util-linux); the full-disk test is skipped";
        EXPECT_EQ(run.exitStatus, 0);
        const std::string words = said(run.out);
        EXPECT_EQ(words.substr(words.size() - std::min(words.size(), c.said.size())), c.said);
        EXPECT_TRUE(sameStore(run.store, c.after));
        EXPECT_FALSE(run.scratchLeft);
    }
}

}  // namespace
