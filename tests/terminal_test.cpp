// The program on a real (pseudo-)terminal: what a person sees, screen by screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/terminal_session.h"

namespace {

// The screen's rows, as ScreenModel::text() gives them.
std::string screenOf(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

const std::string MENU_INDENT(32, ' ');  // four tabs
const std::string FORM_INDENT(24, ' ');  // three tabs

// The main menu as it stands on a cleared 80-column screen, tabs expanded and trailing
// blanks dropped, with what was typed at its prompt.
std::string menuScreen(const std::string& typed = "") {
    const std::string& in = MENU_INDENT;
    return screenOf({
        "",
        "",
        in + "======================",
        in + "TALLYKEEP",
        in + "======================",
        in + "    ::MAIN MENU::",
        "",
        in + "1. NEW ACCOUNT",
        in + "2. DEPOSIT AMOUNT",
        in + "3. WITHDRAW AMOUNT",
        in + "4. BALANCE ENQUIRY",
        in + "5. ALL ACCOUNT HOLDER LIST",
        in + "6. CLOSE AN ACCOUNT",
        in + "7. MODIFY AN ACCOUNT",
        in + "8. EXIT",
        "",
        in + "Select Your Option (1-8):" + (typed.empty() ? "" : " " + typed),
    });
}

// Waits for the screen to be exactly `expected`; on a timeout the screen is shown.
void expectScreen(TerminalSession& terminal, const std::string& expected, const char* when) {
    const auto matches = [&](const ScreenModel& s) { return s.text() == expected; };
    const bool shown = terminal.waitUntil(matches);
    EXPECT_TRUE(shown) << when << ", the screen holds:\n" << terminal.screen().text();
}

TEST(Terminal, TheMenuIsDrawnOnAClearedScreen) {
    ProgramDir dir;
    TerminalSession terminal(mainProgram(), dir.path());
    expectScreen(terminal, menuScreen(), "at start");
    terminal.type("8\n");
    expectScreen(terminal,
                 screenOf({"", "", FORM_INDENT + "Brought To You By Orvane And Dravelon"}),
                 "after choosing 8");
    terminal.type("\n");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST(Terminal, ARedrawLeavesNothingOfTheScreenBefore) {
    ProgramDir dir;
    TerminalSession terminal(mainProgram(), dir.path());
    ASSERT_TRUE(terminal.waitForText("Select Your Option (1-8): "));
    // A wrong choice rings the bell below the menu; the pause then redraws the menu.
    terminal.type("9\n");
    ASSERT_TRUE(terminal.waitUntil([](const ScreenModel& s) { return s.bells() == 1; }));
    expectScreen(terminal, menuScreen("9"), "after the bell");
    terminal.type("\n");
    expectScreen(terminal, menuScreen(), "after the redraw");

    // An enquiry with no register fills the screen with other text, then the menu
    // must stand alone again.
    terminal.type("4\n");
    ASSERT_TRUE(terminal.waitForText("Enter The account No. : "));
    terminal.type("12\n");
    ASSERT_TRUE(terminal.waitForText("File could not be open !! Press any Key..."));
    terminal.type("\n");
    expectScreen(terminal, menuScreen(), "after the enquiry");
    terminal.type("8\n");
    ASSERT_TRUE(terminal.waitForText("Brought To You By Orvane And Dravelon"));
    EXPECT_FALSE(terminal.screen().contains("MAIN MENU"));
    terminal.type("\n");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST(Terminal, OpenAnAccountListItAndExit) {
    ProgramDir dir;
    TerminalSession terminal(mainProgram(), dir.path());
    ASSERT_TRUE(terminal.waitForText("Select Your Option (1-8): "));

    // Each answer is typed once its prompt is on screen, as a person would.
    terminal.type("1\n");
    ASSERT_TRUE(terminal.waitForText("Enter the Account No. : "));
    terminal.type("7\n");
    ASSERT_TRUE(terminal.waitForText("Please Enter the Name of the Account holder Here : "));
    terminal.type("Ann\n");
    ASSERT_TRUE(terminal.waitForText("Enter Type of the Account (C/S) : "));
    terminal.type("s\n");
    ASSERT_TRUE(terminal.waitForText("Enter The Initial amount : "));
    terminal.type("150\n");
    const std::string& in = FORM_INDENT;
    expectScreen(terminal,
                 screenOf({
                     "",
                     in + "Enter the Account No. : 7",
                     "",
                     "",
                     in + "Please Enter the Name of the Account holder Here : Ann",
                     "",
                     in + "Enter Type of the Account (C/S) : s",
                     "",
                     in + "Enter The Initial amount : 150",
                     "",
                     "",
                     in + "Account Created..",
                 }),
                 "after the form");
    terminal.type("\n");
    expectScreen(terminal, menuScreen(), "back at the menu");

    terminal.type("5\n");
    expectScreen(terminal,
                 screenOf({
                     "",
                     "",
                     std::string(16, ' ') + "ACCOUNT HOLDER LIST",
                     "",
                     std::string(52, '='),
                     "A/c no.      NAME           Type  Balance",
                     std::string(52, '='),
                     "7          Ann          S   150",
                 }),
                 "showing the list");
    terminal.type("\n");
    expectScreen(terminal, menuScreen(), "back from the list");
    terminal.type("8\n");
    ASSERT_TRUE(terminal.waitForText("Brought To You By Orvane And Dravelon"));
    terminal.type("\n");
    EXPECT_EQ(terminal.waitForExit(), 0);
    EXPECT_EQ(dir.store(), storedRecord(7, "Ann", 'S', 150));
}

}  // namespace
