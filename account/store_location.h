// Where the register's file really is. "account.dat" may be a symbolic link, for a
// register that several directories share: then the file it finally names is the one a
// close replaces and whose directory is synced, and the link itself stays as it is.
#pragma once

#include <string>

#include "account/store_file.h"
#include "account/store_status.h"

struct StoreLocation {
    std::string path = storeFile();  // the file itself: "account.dat", or the link's target
    std::string directory = storeNameDirectory();  // the directory holding it
    bool linked = false;                           // "account.dat" is a symbolic link
};

// Looks at "account.dat" as it is now. A plain file (or none) is "account.dat" in the
// current directory.
StoreStatus locateStore(StoreLocation& where);

// The same for the store open on `storeFd`, checked to be the file it names: a link
// retargeted since the store was opened would lead to another register (EAGAIN).
StoreStatus locateLockedStore(int storeFd, StoreLocation& where);

// Opens a directory to sync it later, so that a change needs no new descriptor once it is
// made.
StoreFile openDirectory(const std::string& directory);

// Syncs a directory, so a rename, a link or a creation in it is durable.
StoreStatus syncDirectory(const std::string& directory);
// The same for a directory opened already.
StoreStatus syncDirectory(const StoreFile& directory);

// Syncs the directory that holds the store's file, following a link.
StoreStatus syncStoreDirectory();
