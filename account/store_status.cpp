#include "account/store_status.h"

#include <cstring>

const char* StoreStatus::reason() const {
    switch (error) {
    case STORE_BUSY:
        return "the register is in use by another copy of the program";
    case NOT_REGULAR_FILE:
        return "not a regular file";
    case OWNER_NOT_KEPT:
        return "the register's owner or group cannot be kept";
    case JOURNAL_IS_STORE:
        return "is the register itself";
    case STORE_DIRECTORY:
        return "is the register's own directory";
    default:
        return std::strerror(error);
    }
}
