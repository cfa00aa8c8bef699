// How the menu and the forms read the operator's answers, through the real programs:
// line ends written on Windows, control characters and over-long names, numbers with
// trailing text, answers typed ahead, and standard input that cannot be read at all.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace std::string_literals;

using screen::AMOUNT_PROMPT;
using screen::NAME_PROMPT;
using screen::NUMBER_PROMPT;
using screen::OPEN_FORM;
using screen::TYPE_PROMPT;
// The account number 7 is part of the text, so only sessions that edit Ann's record can use this
// constant.
const std::string EDIT_HEAD = "\n\n\t\t\tEnter The New Details of account\n\n\t\t\tAccount No. : 7";
// The three prompts stand back to back because the piped answers are not echoed. After a refused
// name the form goes on from its name prompt, so that case puts one more name prompt and the
// reason in front of this constant.
const std::string EDIT_FORM = screen::EDIT_NAME_PROMPT + "\n\t\t\tModify Type of Account : " +
                              "\n\t\t\tModify Balance amount : ";
using screen::WHOLE_NUMBER;
const std::string CONTROL_CHARACTERS = "\n\t\t\tA name cannot hold control characters.";
const std::string NAME_TOO_LONG = "\n\t\t\tA name holds at most 49 bytes.";

// Also serves as the expected store after sessions that must leave it unchanged, such as the list
// and the wrong choice.
const std::string ANN = storedRecord(7, "Ann", 'S', 50);
// Must carry the same four values as ANN, since the program prints these details from that stored
// record.
const std::string ANN_DETAILS = screen::details(7, "Ann", 'S', 50);
// A deposit to Ann after the menu, up to the amount. (MENU belongs to another unit, so it
// cannot go into a constant here.)
const std::string ANN_DEPOSIT = screen::ACCOUNT_PROMPT + ANN_DETAILS + screen::DEPOSIT;

// One session: the store before, the input, and the exact transcript and store after.
struct Session {
    const char* what;
    std::string before;  // empty: no store
    std::string input;
    // Holds only what the program prints. The answers come through standard input and leave no
    // trace here.
    std::string out;
    std::string after;
};

// Takes a half-open range, so one session can be passed as its address and the address plus one.
// Each session runs in its own new directory and cannot see another's store, and a failed check
// does not stop the ones after it.
void expectSessions(const Session* begin, const Session* end) {
    for (const Session* s = begin; s != end; ++s) {
        ProgramDir dir;
        // With an empty `before` nothing is written, so the program meets a directory without a
        // store rather than one with an empty file.
        if (!s->before.empty()) dir.writeStore(s->before);
        const RunResult run = dir.run(mainProgram(), s->input);
        EXPECT_EQ(run.out, s->out) << s->what;
        EXPECT_EQ(dir.store(), s->after) << s->what;
        // Refused answers and input that ends early are ordinary sessions too: they must leave
        // with status 0 and nothing on standard error.
        EXPECT_EQ(run.exitStatus, 0) << s->what;
        EXPECT_EQ(run.err, "") << s->what;
    }
}

TEST(ReadingRules, ACarriageReturnBeforeALineFeedIsPartOfTheLineEnd) {
    // A carriage return kept in an answer would show up in the stored bytes or as a refusal in the
    // transcript. In the second session the input stops at the pause after the form, so a bare
    // newline ends the transcript where the next menu would be. The edit form's answer 'c' is
    // stored as 'C'.
    const Session sessions[] = {
        {"the entry form", "", "1\r\n13\r\nWin Name\r\nS\r\n7\r\n\r\n8\r\n\r\n",
         MENU + OPEN_FORM + screen::CREATED + MENU + CREDITS, storedRecord(13, "Win Name", 'S', 7)},
        {"the entry form, input ending after it", "", "1\r\n13\r\nWin Name\r\nS\r\n7\r\n",
         MENU + OPEN_FORM + screen::CREATED + "\n", storedRecord(13, "Win Name", 'S', 7)},
        {"a deposit", ANN, "2\r\n7\r\n25\r\n\r\n8\r\n\r\n",
         MENU + ANN_DEPOSIT + screen::UPDATED + MENU + CREDITS, storedRecord(7, "Ann", 'S', 75)},
        {"the edit form", ANN, "7\r\n7\r\nNew Name\r\nc\r\n99\r\n\r\n8\r\n\r\n",
         MENU + screen::ACCOUNT_PROMPT + ANN_DETAILS + EDIT_HEAD + EDIT_FORM + screen::UPDATED +
             MENU + CREDITS,
         storedRecord(7, "New Name", 'C', 99)},
        {"the list and its pause", ANN, "5\r\n\r\n8\r\n\r\n",
         MENU + screen::LIST_HEAD + screen::listRow(7, "Ann", 'S', 50) + MENU + CREDITS, ANN},
        {"a wrong choice and its pause", ANN, "9\r\n\r\n8\r\n\r\n", MENU + "\a" + MENU + CREDITS,
         ANN},
    };
    expectSessions(std::begin(sessions), std::end(sessions));
}

TEST(ReadingRules, ANameWithAControlCharacterIsAskedForAgain) {
    // The last is too long as well: the control character is the reason given.
    const std::string refused[] = {
        "Ab\0cd"s,      "\x1b[2J\x1b[HRich",           "Tab\tName", "Del\x7f", "Bell\a",
        "lone\rreturn", "\x1b" + std::string(60, 'x'),
    };
    // The `s` suffix on the first name keeps the bytes from its NUL on; a plain literal would be
    // cut to "Ab", a valid name. The carriage return in "lone\rreturn" has no line feed after it,
    // so it counts as a control character and not as a line end.
    for (const std::string& name : refused) {
        // Only the name is asked for again: the number given before it stands, and "Bo" is read at
        // the repeated prompt. The edit form gets the refused name with CR LF, so a line end of
        // that kind must not hide the refusal.
        const Session sessions[] = {
            {"the entry form", "", "1\n9\n" + name + "\nBo\nC\n40\n\n8\n\n",
             MENU + NUMBER_PROMPT + NAME_PROMPT + CONTROL_CHARACTERS + NAME_PROMPT + TYPE_PROMPT +
                 AMOUNT_PROMPT + screen::CREATED + MENU + CREDITS,
             storedRecord(9, "Bo", 'C', 40)},
            {"the edit form", ANN, "7\n7\n" + name + "\r\nBo\nC\n40\n\n8\n\n",
             MENU + screen::ACCOUNT_PROMPT + ANN_DETAILS + EDIT_HEAD + screen::EDIT_NAME_PROMPT +
                 CONTROL_CHARACTERS + EDIT_FORM + screen::UPDATED + MENU + CREDITS,
             storedRecord(7, "Bo", 'C', 40)},
        };
        // The session labels are the same for each name, so the trace tells which name failed.
        SCOPED_TRACE(name);
        expectSessions(std::begin(sessions), std::end(sessions));
    }
}

TEST(ReadingRules, TheNameLimitIs49Bytes) {
    struct Case {
        std::string name;
        bool refused;
    };
    // The two runs of 'L' sit on either side of the limit, 49 accepted and 50 refused. The first
    // name would pass if characters were counted instead of bytes.
    const Case cases[] = {
        {"Ωмега 東京 Ünïcødé name with many bytes ok", true},  // 40 characters, 53 bytes
        {std::string(50, 'L'), true},
        {"Ωмега 東京 Ünïcødé name with bytes", false},  // 45 bytes
        {std::string(49, 'L'), false},
        {"C1 \xC2\x9B is no control byte", false},  // shown as '?' on a terminal
    };
    for (const Case& c : cases) {
        const std::string retry = c.refused ? NAME_TOO_LONG + NAME_PROMPT : "";
        const std::string stored = c.refused ? "Bo" : c.name;
        // An accepted name must not be followed by "Bo", which would then be read as the answer to
        // the type prompt.
        const std::string answers = c.refused ? c.name + "\nBo\n" : c.name + "\n";
        const Session session = {"the entry form", "", "1\n9\n" + answers + "C\n40\n\n8\n\n",
                                 MENU + NUMBER_PROMPT + NAME_PROMPT + retry + TYPE_PROMPT +
                                     AMOUNT_PROMPT + screen::CREATED + MENU + CREDITS,
                                 storedRecord(9, stored, 'C', 40)};
        SCOPED_TRACE(c.name);
        expectSessions(&session, &session + 1);
    }
}

TEST(ReadingRules, ANumberWithTrailingTextIsAskedForAgainAtEveryNumberPrompt) {
    // The session up to the prompt, the prompt, a good answer and the rest of the session.
    struct Prompt {
        const char* what;
        std::string before;
        std::string inputHead;
        std::string outHead;  // up to and including the first showing of the prompt
        std::string prompt;
        // The answer given at the repeated prompt; only this one may affect the store.
        std::string good;
        // Starts after the line feed that ends the good answer, so a leading "\n" here is the
        // blank line for the pause.
        std::string inputTail;
        std::string outTail;
        std::string after;
    };
    // A new account goes after the existing records, hence ANN + bo in the entry form's cases.
    const std::string bo = storedRecord(9, "Bo", 'C', 40);
    const Prompt prompts[] = {
        {"the menu's account number", ANN, "2\n", MENU + screen::ACCOUNT_PROMPT,
         screen::ACCOUNT_PROMPT, "7", "25\n\n8\n\n",
         ANN_DETAILS + screen::DEPOSIT + screen::UPDATED + MENU + CREDITS,
         storedRecord(7, "Ann", 'S', 75)},
        {"the deposit", ANN, "2\n7\n", MENU + ANN_DEPOSIT,
         "\n\n\t\t\tEnter The amount to be deposited: ", "25", "\n8\n\n",
         screen::UPDATED + MENU + CREDITS, storedRecord(7, "Ann", 'S', 75)},
        {"the withdrawal", ANN, "3\n7\n",
         MENU + screen::ACCOUNT_PROMPT + ANN_DETAILS + screen::WITHDRAW,
         "\n\n\t\t\tEnter The amount to be withdraw: ", "20", "\n8\n\n",
         screen::UPDATED + MENU + CREDITS, storedRecord(7, "Ann", 'S', 30)},
        {"the entry form's number", ANN, "1\n", MENU + NUMBER_PROMPT, NUMBER_PROMPT, "9",
         "Bo\nC\n40\n\n8\n\n",
         NAME_PROMPT + TYPE_PROMPT + AMOUNT_PROMPT + screen::CREATED + MENU + CREDITS, ANN + bo},
        {"the entry form's balance", ANN, "1\n9\nBo\nC\n", MENU + OPEN_FORM, AMOUNT_PROMPT, "40",
         "\n8\n\n", screen::CREATED + MENU + CREDITS, ANN + bo},
        {"the edit form's balance", ANN, "7\n7\nBo\nC\n",
         MENU + screen::ACCOUNT_PROMPT + ANN_DETAILS + EDIT_HEAD + EDIT_FORM,
         "\n\t\t\tModify Balance amount : ", "40", "\n8\n\n", screen::UPDATED + MENU + CREDITS,
         storedRecord(7, "Bo", 'C', 40)},
    };
    // Most of these begin with digits that a lenient reader would accept: "5,000" taken as 5 at
    // the deposit would leave 55, not the expected 75. Seven answers at six prompts make 42
    // sessions.
    for (const std::string bad : {"5,000", "1.5", "0x10", "5e3", "12abc", "-3-", "7\x01"}) {
        for (const Prompt& p : prompts) {
            // The refusal must drop the whole line. If " more" were left over, it would be read as
            // the next answer and bring a second refusal into the transcript.
            const Session session = {p.what, p.before,
                                     p.inputHead + bad + " more\n" + p.good + "\n" + p.inputTail,
                                     p.outHead + WHOLE_NUMBER + p.prompt + p.outTail, p.after};
            SCOPED_TRACE(bad);
            expectSessions(&session, &session + 1);
        }
    }
}

TEST(ReadingRules, AnswersTypedAheadOnOneLineAreReadInTurn) {
    // Each prompt is still printed although its answer is already waiting, so the transcripts
    // match those of answers on separate lines. In the last session "27" gives choice 2 and then
    // account 7, and the 5 on the next line is the deposit: 50 + 5 = 55.
    const Session sessions[] = {
        {"account number and amount", ANN, "2\n7 100\n\n8\n\n",
         MENU + ANN_DEPOSIT + screen::UPDATED + MENU + CREDITS, storedRecord(7, "Ann", 'S', 150)},
        {"separated by a tab, ended by CR LF", ANN, "3\n7\t20\r\n\r\n8\n\n",
         MENU + screen::ACCOUNT_PROMPT + ANN_DETAILS + screen::WITHDRAW + screen::UPDATED + MENU +
             CREDITS,
         storedRecord(7, "Ann", 'S', 30)},
        {"the menu choice is one character", ANN, "27\n5\n\n8\n\n",
         MENU + ANN_DEPOSIT + screen::UPDATED + MENU + CREDITS, storedRecord(7, "Ann", 'S', 55)},
    };
    expectSessions(std::begin(sessions), std::end(sessions));
}

TEST(ReadingRules, StandardInputThatCannotBeReadIsTheEndOfInput) {
    // A shell sets up standard input and then becomes the program.
    const struct {
        const char* what;
        const char* redirection;
    } cases[] = {
        {"closed", "0<&-"},
        {"a directory", "0<."},
        {"write-only, as nohup leaves it", "0>/dev/null"},
    };
    for (const auto& c : cases) {
        ProgramDir dir;
        RunOptions options;
        // With `sh -c`, the argument after the command string becomes `$0`, here the program's
        // path, and the quotes keep it one word. The redirection is added outside them so that the
        // shell acts on it. Because of `exec`, the status and output checked below are the
        // program's own.
        options.arguments = {"-c", "exec \"$0\" "s + c.redirection, mainProgram()};
        const RunResult run = dir.run("/bin/sh", "", options);
        // The menu is printed once and a newline closes it, the same ending as when ordinary input
        // runs out.
        EXPECT_EQ(run.out, MENU + "\n") << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        EXPECT_EQ(run.exitStatus, 0) << c.what;
        // Reaching the end of input at the menu must not create a store.
        EXPECT_FALSE(dir.exists("account.dat")) << c.what;
    }
}

}  // namespace
