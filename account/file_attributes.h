// What a file made in another's place takes from it besides its owner and mode: its
// access ACL and its user's extended attributes.
#pragma once

#include <vector>

#include "account/store_status.h"

// Gives `toFd` the access ACL of `fromFd`, or none when that has none (the directory's
// default ACL may have given the new file one). A file system without ACLs has nothing
// to copy.
StoreStatus copyAccessAcl(int fromFd, int toFd);

// The same in two steps, for a file made at a moment when nothing may allocate: the
// access ACL of `fd` into `acl` (empty when it has none), and then `acl` given to another.
StoreStatus readAccessAcl(int fd, std::vector<char>& acl);
StoreStatus writeAccessAcl(int fd, const std::vector<char>& acl) noexcept;

// Gives `toFd` every "user." extended attribute of `fromFd`. A file system without them
// has nothing to copy.
StoreStatus copyUserAttributes(int fromFd, int toFd);
