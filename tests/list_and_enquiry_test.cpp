/*
 * Feeds scripted menu choices to the program in a directory of its own and compares its whole
 * output with screens built from shared text pieces. The list (choice 5) and the enquiry (choice
 * 4) run over ordinary, damaged, empty and missing stores. Where a test wrote a store, it reads
 * the bytes back afterwards, because looking at the register must not alter it. The last input, 8,
 * ends the session with the credits, so a run that stops early fails the comparison too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using screen::ACCOUNT_PROMPT;
using screen::BALANCE_HEAD;
using screen::details;
using screen::LIST_HEAD;
using screen::NO_SUCH_ACCOUNT;
using screen::OPEN_FAILURE;
const std::string TEN = std::string(10, ' ');

// Must stay above UNTERMINATED, whose initialiser reads it: constants in one source file are
// initialised in the order they are defined.
const std::string UNTERMINATED_NAME = std::string(50, 'N');
// A record whose name fills its field with no zero byte, followed by a balance of 1.
const std::string UNTERMINATED = [] {
    std::string record = storedRecord(3, "", 'S', 1);
    // Bytes 4 to 53 are the name field, straight after the four-byte number. Replacing fifty bytes
    // with fifty keeps the record's length, so the type and balance stay in their places.
    record.replace(4, 50, UNTERMINATED_NAME);
    return record;
}();

TEST(List, ShowsTheHeadAndOneRowPerRecord) {
    ProgramDir dir;
    const std::string store = storedRecord(7, "Ann", 'S', 150);
    dir.writeStore(store);
    const RunResult run = dir.run(mainProgram(), "5\n\n8\n\n");
    // The balance is right-aligned in six columns, so 150 is preceded by three spaces.
    EXPECT_EQ(run.out,
              MENU + LIST_HEAD + "7" + TEN + "Ann" + TEN + "S" + "   150\n" + MENU + CREDITS);
    EXPECT_EQ(dir.store(), store);
    EXPECT_FALSE(dir.holdsScratchFile());
}

TEST(List, RowsFollowTheStoreInFileOrder) {
    struct Case {
        const char* what;
        std::string store;
        std::string rows;
    };
    // Padding is a minimum width: 42 gets four spaces and -30 three, while 1234567 has seven
    // digits and runs straight into the type. Ten stray bytes after the last whole record give no
    // row. A zero type is printed as a real zero byte, which needs std::string(1, '\0') because a
    // plain literal would end there.
    const Case cases[] = {
        {"an empty store", "", ""},
        {"a short balance", storedRecord(1, "Ann", 'S', 42), "1" + TEN + "Ann" + TEN + "S    42\n"},
        {"a negative balance", storedRecord(1, "Ann", 'C', -30),
         "1" + TEN + "Ann" + TEN + "C   -30\n"},
        {"a seven-digit balance", storedRecord(-12, "Bo", 'S', 1234567),
         "-12" + TEN + "Bo" + TEN + "S1234567\n"},
        {"several records",
         storedRecord(3, "C", 'S', 3) + storedRecord(1, "A", 'S', 1) + storedRecord(2, "B", 'C', 2),
         "3" + TEN + "C" + TEN + "S     3\n" + "1" + TEN + "A" + TEN + "S     1\n" + "2" + TEN +
             "B" + TEN + "C     2\n"},
        {"a torn tail", storedRecord(1, "A", 'S', 1) + std::string(10, 'x'),
         "1" + TEN + "A" + TEN + "S     1\n"},
        {"a name with no terminator", UNTERMINATED,
         "3" + TEN + UNTERMINATED_NAME + TEN + "S     1\n"},
        {"an empty name and a zero type", storedRecord(4, "", '\0', 0),
         "4" + TEN + TEN + std::string(1, '\0') + "     0\n"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so no store or leftover file carries over to the next.
        ProgramDir dir;
        dir.writeStore(c.store);
        const RunResult run = dir.run(mainProgram(), "5\n\n8\n\n");
        EXPECT_EQ(run.out, MENU + LIST_HEAD + c.rows + MENU + CREDITS) << c.what;
        // Holds for the torn tail as well: listing neither trims nor repairs it.
        EXPECT_EQ(dir.store(), c.store) << c.what;
    }
}

TEST(Enquiry, ShowsEveryRecordWithTheNumber) {
    const std::string store = storedRecord(5, "Ann", 'S', 10) + storedRecord(6, "Bob", 'C', 20) +
                              storedRecord(5, "Cy", 'C', -30);
    struct Case {
        const char* what;
        std::string store;
        const char* number;
        std::string shown;
    };
    // The torn case cuts the second 64-byte record to 63 bytes. One missing byte is enough for
    // account 2 not to be found, though its number is intact.
    const Case cases[] = {
        {"duplicates, in file order", store, "5",
         BALANCE_HEAD + details(5, "Ann", 'S', 10) + details(5, "Cy", 'C', -30)},
        {"one record", store, "6", BALANCE_HEAD + details(6, "Bob", 'C', 20)},
        {"a missing number", store, "7", BALANCE_HEAD + NO_SUCH_ACCOUNT},
        {"an empty store", "", "5", BALANCE_HEAD + NO_SUCH_ACCOUNT},
        {"a record in a torn tail",
         storedRecord(1, "A", 'S', 1) + storedRecord(2, "B", 'S', 2).substr(0, 63), "2",
         BALANCE_HEAD + NO_SUCH_ACCOUNT},
        {"a name with no terminator", UNTERMINATED, "3",
         BALANCE_HEAD + details(3, UNTERMINATED_NAME, 'S', 1)},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        dir.writeStore(c.store);
        const RunResult run = dir.run(mainProgram(), "4\n" + std::string(c.number) + "\n\n8\n\n");
        EXPECT_EQ(run.out, MENU + ACCOUNT_PROMPT + c.shown + MENU + CREDITS) << c.what;
        EXPECT_EQ(dir.store(), c.store) << c.what;
    }
}

TEST(ListAndEnquiry, ControlCharactersInANameReachOnlyAPipeOrAFileAsStored) {
    struct Name {
        std::string stored;
        std::string onTerminal;
    };
    // On a terminal each control byte becomes one '?', and so does a two-byte C1 character such as
    // C2 9B. C2 A0 lies just past that range and stays, as does 9B inside the three-byte E2 80 9B,
    // so bytes cannot be judged singly. The C1 literal is split because \x9B followed by 31 would
    // be read as one longer hex escape.
    const Name names[] = {
        {"\x1b[2J\x1b[1;1HBob     99999", "?[2J?[1;1HBob     99999"},
        {"Tab\tand\rreturn\n", "Tab?and?return?"},
        {"\x01\x1f\x7f", "???"},
        {"C1 \xC2\x9B"
         "31m \xC2\x80\xC2\x9F",
         "C1 ?31m ??"},
        {"Zo\xC3\xAB \xC2\xA0 \xE2\x80\x9B", "Zo\xC3\xAB \xC2\xA0 \xE2\x80\x9B"},
        {"lead at the end \xC2", "lead at the end \xC2"},
        {"Ann", "Ann"},
    };
    // Every record numbered 5: the enquiry shows them all, the deposit the first.
    std::string store;
    for (const Name& name : names) store += storedRecord(5, name.stored, 'S', 1);
    // Cursor home, then erase the screen: expected before every screen on a terminal, and absent
    // from a pipe.
    const std::string clear = "\x1b[H\x1b[2J";
    // Builds the expected output of the whole session for one kind of output: list, enquiry,
    // deposit, exit.
    const auto session = [&](bool terminal, const std::string& screenClear) {
        std::string list;
        std::string enquiry;
        for (const Name& name : names) {
            const std::string& shown = terminal ? name.onTerminal : name.stored;
            list += "5" + TEN + shown + TEN + "S     1\n";
            enquiry += details(5, shown, 'S', 1);
        }
        const std::string first = terminal ? names[0].onTerminal : names[0].stored;
        const std::string menu = screenClear + MENU;
        return menu + screenClear + LIST_HEAD + list + menu + screenClear + ACCOUNT_PROMPT +
               BALANCE_HEAD + enquiry + menu + screenClear + ACCOUNT_PROMPT +
               details(5, first, 'S', 1) + screen::DEPOSIT + screen::UPDATED + menu + screenClear +
               CREDITS;
    };
    for (const bool terminal : {false, true}) {
        ProgramDir dir;
        dir.writeStore(store);
        RunOptions options;
        options.outputToTerminal = terminal;
        // The deposit is of 0, so it goes through the update and reports it, yet the store can
        // still be compared with the original bytes.
        const RunResult run = dir.run(mainProgram(), "5\n\n4\n5\n\n2\n5\n0\n\n8\n\n", options);
        EXPECT_EQ(run.out, session(terminal, terminal ? clear : "")) << "terminal: " << terminal;
        EXPECT_EQ(dir.store(), store) << "terminal: " << terminal;
    }
}

TEST(ListAndEnquiry, ADirectoryInTheStoresPlaceIsNoRegister) {
    ProgramDir dir;
    std::filesystem::create_directory(dir.path() / "account.dat");
    const RunResult run = dir.run(mainProgram(), "5\n\n4\n7\n\n8\n\n");
    // The enquiry asks for the number before it reports the failure, and after both failures the
    // menu comes back.
    EXPECT_EQ(run.out, MENU + OPEN_FAILURE + MENU + ACCOUNT_PROMPT + OPEN_FAILURE + MENU + CREDITS);
}

TEST(ListAndEnquiry, AMissingStoreIsReportedAndNotCreated) {
    ProgramDir dir;
    const RunResult run = dir.run(mainProgram(), "5\n\n4\n7\n\n8\n\n");
    EXPECT_EQ(run.out, MENU + OPEN_FAILURE + MENU + ACCOUNT_PROMPT + OPEN_FAILURE + MENU + CREDITS);
    // Opening the register to read it must not leave an empty one behind, which later runs would
    // take for a register without accounts.
    EXPECT_FALSE(dir.exists("account.dat"));
}

}  // namespace
