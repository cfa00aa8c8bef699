#include "account/store_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "account/journal.h"
#include "account/scratch_names.h"

std::string backupStoreName() {
    const std::string name = storeFile();
    return name.substr(name.rfind('/') + 1);
}

std::string backupJournalName() { return journalName(backupStoreName()); }

std::string backupPath(const std::string& directory, const char* name) {
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

StoreStatus checkBackupDirectory(const std::string& directory, const StoreLocation& where) {
    struct stat backup {};
    if (::stat(directory.c_str(), &backup) != 0) return lastError();
    if (!S_ISDIR(backup.st_mode)) return StoreStatus{ENOTDIR};
    for (const std::string& own : {storeNameDirectory(), where.directory}) {
        struct stat st {};
        if (::stat(own.c_str(), &st) != 0) return lastError();
        if (sameFile(backup, st)) return StoreStatus{STORE_DIRECTORY};
    }
    return {};
}

StoreStatus checkNoOriginalThere(const std::string& directory, int storeFd, int journalFd) {
    for (const std::string& name : {backupStoreName(), backupJournalName()}) {
        struct stat named {};
        // A name that cannot be looked at is checkNameFree's to tell.
        if (::lstat(backupPath(directory, name.c_str()).c_str(), &named) != 0) continue;
        for (const int fd : {storeFd, journalFd}) {
            struct stat original {};
            if (fd >= 0 && ::fstat(fd, &original) == 0 && sameFile(named, original)) {
                return StoreStatus{STORE_DIRECTORY};
            }
        }
    }
    return {};
}

StoreStatus checkNameFree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return StoreStatus{S_ISDIR(st.st_mode) ? EISDIR : EEXIST};
    return errno == ENOENT ? StoreStatus{} : lastError();
}

BackupFile::~BackupFile() {
    if (created_) {
        // Removed while still locked, so the name is surely still this file's.
        (void)::unlink(scratch_.c_str());
        file_.close();
    }
}

StoreStatus BackupFile::create(const std::string& directory, const char* name, int fromFd) {
    struct stat from {};
    if (::fstat(fromFd, &from) != 0) return lastError();
    file_ = createScratchFile(directory, scratch_);
    if (!file_.isOpen()) return file_.openStatus();
    created_ = true;
    target_ = backupPath(directory, name);
    // The permission bits alone: the set-id bits mean nothing on a copy. A file system
    // that keeps no modes (vfat, exfat on a USB stick) refuses them; the copy then keeps
    // the owner-only mode it was made with, which gives no one more than the register.
    if (::fchmod(file_.fd(), from.st_mode & 0777) != 0 && errno != EPERM && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
        return lastError();
    }
    writer_.attach(file_.fd());
    return {};
}

StoreStatus BackupFile::copyFrom(int fromFd) {
    std::vector<unsigned char> block(BLOCK_SIZE);
    for (;;) {
        const ssize_t n = readAt(fromFd, block.data(), block.size(), copied_);
        if (n < 0) return lastError();
        if (n == 0) return {};
        const StoreStatus status = writer_.write(block.data(), static_cast<std::size_t>(n));
        if (!status.ok()) return status;
        copied_ += n;
    }
}

StoreStatus BackupFile::sync() {
    const StoreStatus status = writer_.flush();
    return status.ok() ? syncFile(file_.fd()) : status;
}

StoreStatus BackupFile::commit(bool replace) {
    if (replace) {
        if (std::rename(scratch_.c_str(), target_.c_str()) != 0) return lastError();
    } else if (::renameat2(AT_FDCWD, scratch_.c_str(), AT_FDCWD, target_.c_str(),
                           RENAME_NOREPLACE) != 0) {
        // A file system that cannot rename without replacing can still link, which never
        // replaces either; the scratch name then goes.
        if (errno != EINVAL && errno != ENOSYS) return lastError();
        if (::link(scratch_.c_str(), target_.c_str()) != 0) return lastError();
        (void)::unlink(scratch_.c_str());
    }
    created_ = false;
    named_ = !replace;
    unmarkScratchFile(file_.fd());
    return {};
}

void BackupFile::withdraw() {
    struct stat copy {};
    struct stat named {};
    if (!named_ || ::fstat(file_.fd(), &copy) != 0 || ::lstat(target_.c_str(), &named) != 0 ||
        !sameFile(copy, named)) {
        return;
    }
    (void)::unlink(target_.c_str());
    named_ = false;
}
