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
#include "account/scratch_names.h"

ScratchFile::~ScratchFile() {
    if (created_) {
        // Removed while still locked, so the name is surely still this file's.
        (void)::unlink(name_.c_str());
        file_.close();
    }
}

StoreStatus ScratchFile::openNew(const StoreLocation& where) {
    file_ = createScratchFile(where.directory, name_);
    if (!file_.isOpen()) return file_.openStatus();
    created_ = true;
    target_ = where.path;
    return {};
}

StoreStatus ScratchFile::create(int storeFd, const StoreLocation& where, Writeback writeback) {
    struct stat st {};
    if (::fstat(storeFd, &st) != 0) return lastError();
    const mode_t mode = st.st_mode & 07777;
    StoreStatus status = openNew(where);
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
    // Its lock, held since it was made, becomes the store's the moment the rename puts
    // it in place.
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
    unmarkScratchFile(file_.fd());
    created_ = false;
    return {};
}
