/*
 * Resolves the store's name to the file behind it and syncs the directory that holds that file.
 * locateStore does the resolving, and the locked variant and syncStoreDirectory build on it, so a
 * linked register is synced where its file lives and not where the link lies. Nothing is cached:
 * each call looks at the name afresh.
 */
#include "account/store_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "account/store_file.h"

StoreStatus locateStore(StoreLocation& where) {
    where = StoreLocation{};
    struct stat st {};
    // lstat sees the link itself, where stat would follow it. A missing name is no error: `where`
    // keeps its defaults, ready for a new store.
    if (::lstat(storeFile(), &st) != 0) return errno == ENOENT ? StoreStatus{} : lastError();
    if (!S_ISLNK(st.st_mode)) return {};
    // realpath reads the links one by one and needs nothing but the directories.
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(storeFile(), nullptr),
                                                             &std::free);
    // A link that leads nowhere fails here with ENOENT, unlike a name that is missing altogether.
    if (!target) return lastError();
    where.path = target.get();
    where.linked = true;
    // realpath gives an absolute path, so a slash is always found: "/srv/a.dat" gives "/srv", and
    // "/a.dat" has its slash at 0 and gives "/".
    const std::size_t slash = where.path.rfind('/');
    where.directory = slash == 0 ? "/" : where.path.substr(0, slash);
    return {};
}

bool storeDirectoryIsThere() {
    struct stat st {};
    return ::stat(storeNameDirectory().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

StoreStatus locateLockedStore(int storeFd, StoreLocation& where) {
    StoreStatus status = locateStore(where);
    if (!status.ok()) return status;
    struct stat locked {};
    struct stat named {};
    if (::fstat(storeFd, &locked) != 0 || ::stat(where.path.c_str(), &named) != 0) {
        return lastError();
    }
    if (locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) return StoreStatus{EAGAIN};
    return {};
}

StoreFile openDirectory(const std::string& directory) {
    return StoreFile(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

StoreStatus syncDirectory(const std::string& directory) {
    StoreFile dir = openDirectory(directory);
    if (!dir.isOpen()) return dir.openStatus();
    StoreStatus status = syncFile(dir.fd());
    // An explicit close lets its error count; after a failed sync the destructor closes instead,
    // and the sync's error is kept.
    if (status.ok()) status = dir.close();
    return status;
}

StoreStatus syncDirectory(const StoreFile& directory) {
    return directory.isOpen() ? syncFile(directory.fd()) : directory.openStatus();
}

StoreStatus syncStoreDirectory() {
    // Called between a change's sync and its commit: memory that runs out must fail the
    // step, so the change is undone, not skip the undo on its way to main.
    try {
        // Constructing this copies two strings, which can already throw, so it belongs inside the
        // try.
        StoreLocation where;
        const StoreStatus status = locateStore(where);
        return status.ok() ? syncDirectory(where.directory) : status;
    } catch (const std::bad_alloc&) {
        return StoreStatus{ENOMEM};
    }
}
