/*
 * Holds the register's name and its directory for the whole process, and words the outcomes of
 * store steps. setStoreFile derives the directory from the name, and the getters hand out views of
 * the two stored strings, so it must run before a caller keeps what they return.
 */
#include "account/store_status.h"

#include <cstring>
#include <string_view>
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
    // "data/a.dat" gives "data", "/a.dat" keeps its slash and gives "/", and a bare name stays
    // with ".".
    if (slash != std::string::npos) directory = std::string(name, 0, slash == 0 ? 1 : slash);
    // What can run out of memory is done by now, and swaps do not throw, so name and directory
    // change together or not at all.
    storeDirectory().swap(directory);
    storeName().swap(name);
}

const char* storeFile() { return storeName().c_str(); }

bool storeIsTheDefault() {
    std::string_view name = storeName();
    while (name.starts_with("./")) name.remove_prefix(2);
    return name == STORE_FILE;
}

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
        return "an interrupted transfer does not match the register's records or its journal; "
               "it is left for you to look at (--check tells what it holds)";
    case TRANSFER_PENDING:
        return "an interrupted transfer waits to be settled by a copy that may write the "
               "register";
    case TRANSFER_OTHER_JOURNAL:
        return "an interrupted transfer's lines are in the journal of another name of this "
               "register (a hard link): open it by the name the transfer was made under";
    case JOURNAL_NOT_REGISTER:
        return "is a journal, not a register";
    default:
        // The program's own outcomes are negative and handled above, so errno values are what is
        // left for strerror.
        return std::strerror(error);
    }
}
