#include "account/store_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "account/journal.h"
#include "account/scratch_names.h"

namespace {

// `directory` without the slashes that end it ("/" stays).
std::string withoutTrailingSlashes(const std::string& directory) {
    std::string trimmed = directory;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    return trimmed;
}

// The directory that holds the name `directory`.
std::string holdingDirectory(const std::string& directory) {
    const std::string trimmed = withoutTrailingSlashes(directory);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// A free name beside `directory`, made of its name, six random characters and ".tmp".
std::string nameBeside(const std::string& directory) {
    return withoutTrailingSlashes(directory) + "." + randomPart() + ".tmp";
}

// Whoever may read the register may read and enter its backup.
mode_t directoryModeFor(mode_t fileMode) {
    const mode_t read = fileMode & 0444;
    return (fileMode & 0666) | (read >> 2) | S_IRWXU;
}

bool modesNotKept(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

// Removes the copies named `names` from `directory`, then the directory, which is left
// when anything else is in it.
void removeBackup(const std::string& directory, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        (void)::unlink(backupPath(directory, name.c_str()).c_str());
    (void)::rmdir(directory.c_str());
}

}  // namespace

std::string backupStoreName() {
    const std::string name = storeFile();
    return name.substr(name.rfind('/') + 1);
}

std::string backupJournalName() { return journalName(backupStoreName()); }

std::string backupPath(const std::string& directory, const char* name) {
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

StoreStatus checkBackupDirectory(const std::string& directory, const StoreLocation& where) {
    if (directory.empty()) return StoreStatus{ENOENT};
    struct stat backup {};
    if (::stat(directory.c_str(), &backup) != 0) {
        // None yet: the backup makes it, where the directory it would lie in exists.
        if (errno != ENOENT) return lastError();
        struct stat holding {};
        if (::stat(holdingDirectory(directory).c_str(), &holding) != 0) return lastError();
        return S_ISDIR(holding.st_mode) ? StoreStatus{} : StoreStatus{ENOTDIR};
    }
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

BackupTarget inspectBackupTarget(const std::string& directory) {
    BackupTarget target;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
    if (!listing) {
        if (errno != ENOENT) target.status = lastError();
        return target;
    }
    const std::string copies[] = {backupStoreName(), backupJournalName()};
    bool onlyCopies = true;
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        target.names.push_back(name);
        struct stat st {};
        const bool copyName = std::ranges::find(copies, name) != std::end(copies);
        if (!copyName || ::lstat(backupPath(directory, name.c_str()).c_str(), &st) != 0 ||
            S_ISDIR(st.st_mode)) {
            onlyCopies = false;
        }
        errno = 0;
    }
    if (errno != 0) target.status = lastError();
    std::ranges::sort(target.names);
    if (target.names.empty()) {
        target.kind = BackupTarget::Kind::Empty;
    } else {
        target.kind = onlyCopies ? BackupTarget::Kind::Backup : BackupTarget::Kind::Other;
    }
    return target;
}

BackupDirectory::~BackupDirectory() {
    if (created_) removeBackup(scratch_, copies_);
}

StoreStatus BackupDirectory::create(const std::string& directory, int fromFd) {
    struct stat from {};
    if (::fstat(fromFd, &from) != 0) return lastError();
    mode_ = directoryModeFor(from.st_mode);
    target_ = directory;
    parent_ = openDirectory(holdingDirectory(directory));
    if (!parent_.isOpen()) return parent_.openStatus();
    for (int attempt = 0;; ++attempt) {
        scratch_ = nameBeside(directory);
        if (::mkdir(scratch_.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 100) return lastError();
    }
    created_ = true;
    if (::chmod(scratch_.c_str(), mode_) != 0 && !modesNotKept(errno)) return lastError();
    return {};
}

StoreStatus BackupDirectory::addCopy(const std::string& name, int fromFd, off_t& copied) {
    copied = 0;
    struct stat from {};
    if (::fstat(fromFd, &from) != 0) return lastError();
    const std::string path = backupPath(scratch_, name.c_str());
    const StoreFile copy(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.isOpen()) return copy.openStatus();
    copies_.push_back(name);
    // The permission bits alone: the set-id bits mean nothing on a copy. A file system
    // that keeps no modes (vfat, exfat on a USB stick) refuses them; the copy then keeps
    // the owner-only mode it was made with, which gives no one more than the register.
    if (::fchmod(copy.fd(), from.st_mode & 0777) != 0 && !modesNotKept(errno)) return lastError();
    BlockWriter writer;
    writer.attach(copy.fd());
    std::vector<unsigned char> block(BLOCK_SIZE);
    for (;;) {
        const ssize_t n = readAt(fromFd, block.data(), block.size(), copied);
        if (n < 0) return lastError();
        if (n == 0) break;
        const StoreStatus status = writer.write(block.data(), static_cast<std::size_t>(n));
        if (!status.ok()) return status;
        copied += n;
    }
    const StoreStatus status = writer.flush();
    return status.ok() ? syncFile(copy.fd()) : status;
}

StoreStatus BackupDirectory::takeName(const BackupTarget& target, bool replace) {
    const char* from = scratch_.c_str();
    const char* to = target_.c_str();
    switch (target.kind) {
    case BackupTarget::Kind::Missing:
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return {};
        // A file system that cannot rename without replacing: a plain rename replaces
        // nothing but an empty directory, and nothing but an empty one is lost.
        if (errno != EINVAL && errno != ENOSYS) return lastError();
        return std::rename(from, to) == 0 ? StoreStatus{} : lastError();
    case BackupTarget::Kind::Empty:
        // Takes the place of an empty directory only: one that got a file meanwhile
        // refuses the rename (ENOTEMPTY).
        return std::rename(from, to) == 0 ? StoreStatus{} : lastError();
    case BackupTarget::Kind::Backup:
        if (!replace) return StoreStatus{EEXIST};
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) return {};
        if (errno != EINVAL && errno != ENOSYS) return lastError();
        // Where the two cannot be exchanged, the older backup steps aside first: for a
        // moment the name holds nothing, never a part of either.
        aside_ = nameBeside(target_);
        if (std::rename(to, aside_.c_str()) != 0) return lastError();
        if (std::rename(from, to) == 0) return {};
        {
            const StoreStatus failed = lastError();
            (void)std::rename(aside_.c_str(), to);
            aside_.clear();
            return failed;
        }
    case BackupTarget::Kind::Other:
        break;
    }
    return StoreStatus{EEXIST};
}

StoreStatus BackupDirectory::commit(const BackupTarget& target, bool replace, bool& named) {
    named = false;
    // The copies' names first, so the pair is whole in the scratch directory before it
    // is anywhere else.
    StoreStatus status = syncDirectory(scratch_);
    if (status.ok()) status = takeName(target, replace);
    if (!status.ok()) return status;
    named = true;
    created_ = false;
    status = syncDirectory(parent_);
    // Only once the new pair's name is durable does the older pair go: a crash before
    // leaves it beside, under the scratch name, never under the backup's name.
    if (status.ok() && target.kind == BackupTarget::Kind::Backup) {
        removeBackup(aside_.empty() ? scratch_ : aside_, target.names);
    }
    return status;
}
