/*
 * Carries the access ACL and the "user." attributes from one open file to another through the
 * extended-attribute calls. Values and name lists are read by asking the size first and then
 * fetching, again if they grew in between. The ACL passes from reader to writer in a vector, where
 * empty stands for none.
 */
#include "account/file_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "account/store_file.h"

namespace {

constexpr const char* ACCESS_ACL = "system.posix_acl_access";
constexpr std::string_view USER_PREFIX = "user.";

// ENODATA means the attribute is absent, ENOTSUP that the file system does not support it; neither
// counts as a failure.
bool unsupported(int error) { return error == ENOTSUP || error == ENODATA; }

// The value of the attribute `name` of `fd` into `value`; false with errno set.
bool readAttribute(int fd, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        // It grew between the two calls: ask its size again.
        if (errno != ERANGE) return false;
    }
}

}  // namespace

StoreStatus readAccessAcl(int fd, std::vector<char>& acl) {
    acl.clear();
    if (readAttribute(fd, ACCESS_ACL, acl) || unsupported(errno)) return {};
    acl.clear();
    return lastError();
}

StoreStatus writeAccessAcl(int fd, const std::vector<char>& acl) noexcept {
    if (acl.empty()) {
        // Removing an ACL that is not there gives ENODATA, which is already the wanted state.
        if (::fremovexattr(fd, ACCESS_ACL) != 0 && !unsupported(errno)) return lastError();
        return {};
    }
    if (::fsetxattr(fd, ACCESS_ACL, acl.data(), acl.size(), 0) != 0) return lastError();
    return {};
}

StoreStatus copyAccessAcl(int fromFd, int toFd) {
    std::vector<char> acl;
    const StoreStatus status = readAccessAcl(fromFd, acl);
    return status.ok() ? writeAccessAcl(toFd, acl) : status;
}

StoreStatus copyUserAttributes(int fromFd, int toFd) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::flistxattr(fromFd, nullptr, 0);
        if (size < 0) return unsupported(errno) ? StoreStatus{} : lastError();
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fromFd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        // ERANGE: names were added between the two calls, so the list is sized again.
        if (errno != ERANGE) return lastError();
    }
    std::vector<char> value;
    // Each name ends in a zero byte: with "user.a" and "user.bc" the list is 15 bytes and `at`
    // goes 0, 7, 15.
    for (std::size_t at = 0; at < names.size();) {
        const char* const name = names.data() + at;
        at += std::strlen(name) + 1;
        if (!std::string_view(name).starts_with(USER_PREFIX)) continue;
        if (!readAttribute(fromFd, name, value)) {
            // Removed meanwhile: there is nothing to keep.
            if (errno == ENODATA) continue;
            return lastError();
        }
        // Flag 0 creates the attribute or replaces it; on failure, those copied earlier stay on
        // `toFd`.
        if (::fsetxattr(toFd, name, value.data(), value.size(), 0) != 0) return lastError();
    }
    return {};
}
