/*
 * Hands the register's file name to the store by move.
 */
#include <string>
#include <utility>

#include "account/store_status.h"
#include "operations/operations.h"

void useRegister(std::string file) { setStoreFile(std::move(file)); }
