// The account operations behind the menu. Each opens the store, does its work, prints
// what it has to say and closes the store again before it returns.
#pragma once

#include <cstdint>
#include <string>

// Makes `file` the register every operation and report works on from now on, in place of
// account.dat in the current directory. Called once, before any of them runs.
void useRegister(std::string file);

enum TransactionKind { Deposit = 1, Withdraw = 2 };

void openAccount();
void listAccounts();
void showBalance(std::int32_t n);
void postTransaction(std::int32_t n, TransactionKind kind);
void editAccount(std::int32_t n);
void closeAccount(std::int32_t n);
