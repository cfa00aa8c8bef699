#include "account/scratch_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "account/file_attributes.h"
#include "account/record_format.h"

ScratchFile::~ScratchFile() {
    if (created_) {
        file_.close();
        ::unlink(name_.c_str());
    }
}

StoreStatus ScratchFile::openNew(const StoreLocation& where, mode_t mode) {
    if (!where.linked) {
        name_ = SCRATCH_FILE;
        // unlink removes a symbolic link itself, never what it points to.
        if (::unlink(SCRATCH_FILE) != 0 && errno != ENOENT) return lastError();
        file_ = StoreFile(
            ::open(SCRATCH_FILE, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    } else {
        const std::string base = where.path.substr(where.path.rfind('/') + 1);
        file_ = createUniqueFile(where.directory, "Temp-" + base + "-", name_);
    }
    if (!file_.isOpen()) return file_.openStatus();
    created_ = true;
    target_ = where.path;
    return {};
}

StoreStatus ScratchFile::create(int storeFd, const StoreLocation& where, Writeback writeback) {
    struct stat st {};
    if (::fstat(storeFd, &st) != 0) return lastError();
    const mode_t mode = st.st_mode & 07777;
    StoreStatus status = openNew(where, mode);
    if (!status.ok()) return status;
    struct stat made {};
    if (::fstat(file_.fd(), &made) != 0) return lastError();
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
        ::fchown(file_.fd(), st.st_uid, st.st_gid) != 0) {
        return StoreStatus{errno == EPERM ? OWNER_NOT_KEPT : (errno != 0 ? errno : EIO)};
    }
    status = copyAccessAcl(storeFd, file_.fd());
    if (status.ok()) status = copyUserAttributes(storeFd, file_.fd());
    if (!status.ok()) return status;
    // Last, since a change of owner clears the set-id bits and the umask narrowed the mode.
    if (::fchmod(file_.fd(), mode) != 0) return lastError();
    // Nobody else can hold a lock on a file just made; this one becomes the store's lock
    // the moment the rename puts it in place.
    if (::flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) return lastError();
    writer_.attach(file_.fd(), writeback);
    return {};
}

StoreStatus ScratchFile::copyPrefix(int storeFd, off_t length) {
    std::vector<unsigned char> block(BLOCK_SIZE);
    off_t offset = 0;
    while (offset < length) {
        const auto want = static_cast<std::size_t>(
            std::min<off_t>(static_cast<off_t>(block.size()), length - offset));
        const ssize_t n = readAt(storeFd, block.data(), want, offset);
        if (n < 0) return lastError();
        if (n == 0) return StoreStatus{EIO};  // the store shrank under us
        StoreStatus status = writer_.write(block.data(), static_cast<std::size_t>(n));
        if (!status.ok()) return status;
        offset += n;
    }
    return {};
}

StoreStatus ScratchFile::appendRecord(const unsigned char* record) {
    return writer_.write(record, RECORD_SIZE);
}

StoreStatus ScratchFile::commit() {
    StoreStatus status = writer_.flush();
    if (status.ok()) status = syncFile(file_.fd());
    if (!status.ok()) return status;
    // One rename replaces the store atomically: at every moment there is a whole store,
    // the old one or the new one.
    if (std::rename(name_.c_str(), target_.c_str()) != 0) return lastError();
    created_ = false;
    return {};
}
