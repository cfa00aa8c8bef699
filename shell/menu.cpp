#include "shell/menu.h"

#include <cstdint>
#include <iostream>
#include <iterator>
#include <string_view>

#include "console/console.h"
#include "operations/operations.h"

namespace {

// One row per choice: what the menu shows for it, and what it runs.
struct MenuChoice {
    char key;
    bool asksAccountNo;
    std::string_view label;
    // Null for the choice that ends the menu.
    void (*run)(std::int32_t num);
};

// clang-format off
constexpr MenuChoice MENU_CHOICES[] = {
    {'1', false, "NEW ACCOUNT", [](std::int32_t) { openAccount(); }},
    {'2', true,  "DEPOSIT AMOUNT", [](std::int32_t num) { postTransaction(num, Deposit); }},
    {'3', true,  "WITHDRAW AMOUNT", [](std::int32_t num) { postTransaction(num, Withdraw); }},
    {'4', true,  "BALANCE ENQUIRY", [](std::int32_t num) { showBalance(num); }},
    {'5', false, "ALL ACCOUNT HOLDER LIST", [](std::int32_t) { listAccounts(); }},
    {'6', true,  "CLOSE AN ACCOUNT", [](std::int32_t num) { closeAccount(num); }},
    {'7', true,  "MODIFY AN ACCOUNT", [](std::int32_t num) { editAccount(num); }},
    {'8', false, "EXIT", nullptr},
};
// clang-format on

constexpr const MenuChoice& FIRST_CHOICE = MENU_CHOICES[0];
constexpr const MenuChoice& EXIT_CHOICE = MENU_CHOICES[std::size(MENU_CHOICES) - 1];
static_assert(EXIT_CHOICE.run == nullptr, "the menu's last choice ends it");

void printMenu() {
    std::cout << "\n\n\t\t\t\t======================\n"
              << "\t\t\t\tTALLYKEEP"
              << "\n\t\t\t\t======================\n"
              << "\t\t\t\t    ::MAIN MENU::\n";
    for (const MenuChoice& choice : MENU_CHOICES) {
        std::cout << "\n\t\t\t\t" << choice.key << ". " << choice.label;
    }
    std::cout << "\n\n\t\t\t\tSelect Your Option (" << FIRST_CHOICE.key << '-' << EXIT_CHOICE.key
              << "): ";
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
    const MenuChoice* choice = findChoice(ch);
    if (choice == nullptr) {
        std::cout << "\a";
        return true;
    }
    if (choice->run == nullptr) {
        clearScreen();
        std::cout << "\n\n\t\t\tBrought To You By Orvane And Dravelon";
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
    } while (ch != EXIT_CHOICE.key);
    return finalStatus(ExitStatus::Done);
}
