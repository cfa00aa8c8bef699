// Where the register's file really is. Its name (storeFile(), "account.dat" unless the
// operator named another) may be a symbolic link, for a
// register that several directories share: then the file it finally names is the one a
// close replaces and whose directory is synced, and the link itself stays as it is.
#pragma once

#include <string>

#include "account/store_file.h"
#include "account/store_status.h"

struct StoreLocation {
    std::string path = storeFile();  // the file itself: the name, or the link's target
    std::string directory = storeNameDirectory();  // the directory holding it
    bool linked = false;                           // the name is a symbolic link
};

// Looks at the store's name as it is now. A plain file (or none) is the name itself, in
// the directory the name gives.
StoreStatus locateStore(StoreLocation& where);

// The same for the store open on `storeFd`, checked to be the file it names: a link
// retargeted since the store was opened would lead to another register (EAGAIN).
StoreStatus locateLockedStore(int storeFd, StoreLocation& where);

// Whether the directory the store's name gives is there, so a first account could be
// opened in it: a missing store in a missing directory is another matter.
bool storeDirectoryIsThere();

// Opens a directory to sync it later, so that a change needs no new descriptor once it is
// made.
StoreFile openDirectory(const std::string& directory);

// Syncs a directory, so a rename, a link or a creation in it is durable.
StoreStatus syncDirectory(const std::string& directory);
// The same for a directory opened already.
StoreStatus syncDirectory(const StoreFile& directory);

// Syncs the directory that holds the store's file, following a link.
StoreStatus syncStoreDirectory();
