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

StoreStatus ScratchFile::openNew(const StoreLocation& where) {
    std::string name;
    file_ = createScratchFile(where.directory, name);
    if (!file_.isOpen()) return file_.openStatus();
    name_ = name;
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
    // The most the kernel is asked to copy at once, so that a signal that ends the
    // program is seen between two parts, as between two blocks of the block copy. A
    // multiple of every file system's block, so that each part of a shared copy stays
    // aligned.
    constexpr off_t KERNEL_COPY_SIZE = off_t{8} * 1024 * 1024;
    // The errors with which the kernel refuses to copy between these two files (another
    // file system, an old kernel, a file system or a range it cannot copy) while the
    // copy through this process still can; EINTR: a signal stopped it early.
    const auto refused = [](int error) {
        return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
               error == EINTR;
    };
    off_t offset = 0;
    // The kernel copies without passing the bytes through this process, and a file
    // system that can share blocks between files (xfs with reflink, btrfs) shares the
    // whole ones instead of writing them. Where it refuses these files, or stops short,
    // the block copy below goes on from where it got.
    if (!writer_.gathering()) {
        off_t from = 0;
        off_t to = writer_.end();
        while (offset < length) {
            if (DeferredSignals::pending()) return StoreStatus{EINTR};
            const auto want = static_cast<std::size_t>(std::min(KERNEL_COPY_SIZE, length - offset));
            const ssize_t n = ::copy_file_range(storeFd, &from, file_.fd(), &to, want, 0);
            if (n < 0 && !refused(errno)) return lastError();
            if (n <= 0) break;
            offset += n;
            writer_.wroteAround(n);
            if (static_cast<std::size_t>(n) < want) break;
        }
    }
    std::vector<unsigned char> block(BLOCK_SIZE);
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

StoreStatus ScratchFile::commit() {
    const StoreStatus status = syncRecords();
    if (!status.ok()) return status;
    // One rename replaces the store atomically: at every moment there is a whole store,
    // the old one or the new one.
    if (std::rename(name_.c_str(), target_.c_str()) != 0) return lastError();
    tookStoreName();
    return {};
}
