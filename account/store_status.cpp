#include "account/store_status.h"

#include <cstring>
#include <utility>

namespace {

// Both are set together, once, so that no step of a change needs memory to name them.
std::string& storeName() {
    static std::string name = STORE_FILE;
    return name;
}

std::string& storeDirectory() {
    static std::string directory = ".";
    return directory;
}

}  // namespace

void setStoreFile(std::string name) {
    const std::size_t slash = name.rfind('/');
    // Built apart and swapped in: GCC 12 sees a false overlap in an assignment here.
    std::string directory(1, '.');
    if (slash != std::string::npos) directory = std::string(name, 0, slash == 0 ? 1 : slash);
    storeDirectory().swap(directory);
    storeName().swap(name);
}

const char* storeFile() { return storeName().c_str(); }

const std::string& storeNameDirectory() { return storeDirectory(); }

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
    case TRANSFER_UNMATCHED:
        return "an interrupted transfer (the .transfer file beside the register) does not match "
               "its records; it is left for you to look at";
    case TRANSFER_PENDING:
        return "an interrupted transfer waits to be settled by a copy that may write the "
               "register";
    default:
        return std::strerror(error);
    }
}
