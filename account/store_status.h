// The outcome of one step on the store, and the store's names and shared messages.
#pragma once

#include <string>

// The register's file when neither the command line nor the environment names one.
inline constexpr const char* STORE_FILE = "account.dat";
// The register's file as the operator named it, STORE_FILE until the shell sets it, once,
// before any job runs.
void setStoreFile(std::string name);
const char* storeFile();
// Whether the register is account.dat in the current directory, by default or named so
// ("account.dat", "./account.dat"): the one a result need not name.
bool storeIsTheDefault();
// The directory of the name as given ("." for a bare name): where a new store, or the
// link that names one, goes.
const std::string& storeNameDirectory();
inline constexpr const char* FILE_OPEN_FAILURE = "File could not be open !! Press any Key...";
inline constexpr const char* STORE_IN_USE =
    "\n\n\t\t\tThe register is in use by another copy of the program.";

// Outcomes that are no errno value, so they can never be mistaken for one.
// Another copy of the program kept the store locked for longer than this copy waits.
inline constexpr int STORE_BUSY = -1;
// The store's name names something other than a regular file: a FIFO, a device, a socket.
inline constexpr int NOT_REGULAR_FILE = -2;
// A close would have to give the new store another owner or group than the old one had.
inline constexpr int OWNER_NOT_KEPT = -3;
// The journal's name leads to the register's own file (a link to it, however made).
inline constexpr int JOURNAL_IS_STORE = -4;
// A backup was asked for in the directory that holds the register or its journal, where
// its copies would take the register's own names.
inline constexpr int STORE_DIRECTORY = -5;
// An interrupted transfer's intent (see transfer_intent.h) does not match the register's
// records or its journal: it is left as it is, and no job goes on until someone has
// looked at it.
inline constexpr int TRANSFER_UNMATCHED = -6;
// An interrupted transfer waits to be settled by a copy that may write the register.
inline constexpr int TRANSFER_PENDING = -7;
// An interrupted transfer's lines are in another journal than the one of the register's
// name in use: the register has another name (a hard link), which settles it.
inline constexpr int TRANSFER_OTHER_JOURNAL = -8;
// The register's name leads to a file that starts with the journal's header.
inline constexpr int JOURNAL_NOT_REGISTER = -9;

// errno's value (or one of the outcomes above) when the step failed, 0 when it worked.
struct StoreStatus {
    int error = 0;

    bool ok() const { return error == 0; }
    bool busy() const { return error == STORE_BUSY; }
    // strerror's text, or the text of the program's own outcome.
    const char* reason() const;
};
