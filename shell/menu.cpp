#include "shell/menu.h"

#include <cstdint>
#include <iostream>

#include "console/console.h"
#include "operations/operations.h"

namespace {

struct MenuChoice {
    char key;
    bool asksAccountNo;
    void (*run)(std::int32_t num);
};

// clang-format off
constexpr MenuChoice MENU_CHOICES[] = {
    {'1', false, [](std::int32_t) { openAccount(); }},
    {'2', true,  [](std::int32_t num) { postTransaction(num, Deposit); }},
    {'3', true,  [](std::int32_t num) { postTransaction(num, Withdraw); }},
    {'4', true,  [](std::int32_t num) { showBalance(num); }},
    {'5', false, [](std::int32_t) { listAccounts(); }},
    {'6', true,  [](std::int32_t num) { closeAccount(num); }},
    {'7', true,  [](std::int32_t num) { editAccount(num); }},
};
// clang-format on

constexpr char EXIT_CHOICE = '8';

void printMenu() {
    std::cout << "\n\n\t\t\t\t======================\n"
              << "\t\t\t\tTALLYKEEP"
              << "\n\t\t\t\t======================\n"
              << "\t\t\t\t    ::MAIN MENU::\n"
              << "\n\t\t\t\t1. NEW ACCOUNT"
              << "\n\t\t\t\t2. DEPOSIT AMOUNT"
              << "\n\t\t\t\t3. WITHDRAW AMOUNT"
              << "\n\t\t\t\t4. BALANCE ENQUIRY"
              << "\n\t\t\t\t5. ALL ACCOUNT HOLDER LIST"
              << "\n\t\t\t\t6. CLOSE AN ACCOUNT"
              << "\n\t\t\t\t7. MODIFY AN ACCOUNT"
              << "\n\t\t\t\t8. EXIT"
              << "\n\n\t\t\t\tSelect Your Option (1-8): ";
}

const MenuChoice* findChoice(char ch) {
    for (const MenuChoice& choice : MENU_CHOICES) {
        if (choice.key == ch) return &choice;
    }
    return nullptr;
}

// Runs one menu choice. False when input ended (or standard output broke) inside the
// operation.
bool runChoice(char ch) {
    if (ch == EXIT_CHOICE) {
        clearScreen();
        std::cout << "\n\n\t\t\tBrought To You By Orvane And Dravelon";
        return true;
    }
    const MenuChoice* choice = findChoice(ch);
    if (choice == nullptr) {
        std::cout << "\a";
        return true;
    }
    std::int32_t num = 0;
    if (choice->asksAccountNo) {
        clearScreen();
        if (!askInteger("\n\n\t\t\tEnter The account No. : ", num)) return false;
    }
    choice->run(num);
    return !inputEnded();
}

// The exit status once everything is written; the last write can be the one that finds
// the reader gone.
ExitStatus finalStatus(ExitStatus status) {
    std::cout.flush();
    return outputFailed() || !std::cout ? ExitStatus::Failed : status;
}

// Input ended: one newline ends the last prompt's line.
ExitStatus endSession(ExitStatus status) {
    std::cout << "\n";
    return finalStatus(status);
}

}  // namespace

ExitStatus runMenu() {
    char ch = 0;
    do {
        clearScreen();
        printMenu();
        if (!readCharacter(ch)) return endSession(ExitStatus::Done);
        if (!runChoice(ch)) return endSession(ExitStatus::Failed);
        if (!pauseForKey()) return endSession(ExitStatus::Done);
    } while (ch != EXIT_CHOICE);
    return finalStatus(ExitStatus::Done);
}
