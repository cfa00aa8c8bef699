// The names of the files a new register is built in before it takes the register's
// name: "Temp.dat." and six random characters, made with O_EXCL in the directory of the
// register's file, so that no file the program did not make is ever written over or
// removed (a file of the user's named "Temp.dat" included). Each is locked exclusively
// (flock) from right after it is made until it is renamed or removed, so a leftover of
// a copy that was killed tells itself apart from one that a live copy is building: only
// an unlocked one is ever removed, and only when it carries the mark (an extended
// attribute) that every scratch file has until it takes the register's name.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "account/store_file.h"

inline constexpr std::string_view SCRATCH_PREFIX = "Temp.dat.";

// Six characters of the kind mkostemp gives, drawn at random, for a name of one's own.
std::string randomPart();

// Whether `name`, a name in a directory, is the name of a scratch file.
bool isScratchName(std::string_view name);

// Removes the leftover scratch files in `directory`, then makes a new one there, open
// for reading and writing and locked, and sets `path` to its name.
StoreFile createScratchFile(const std::string& directory, std::string& path);

// Takes the scratch file's mark off once it has the register's name. A crash before
// leaves the mark on the register, where it does no harm (the register's name is no
// scratch file's), and the next close or import takes it off.
void unmarkScratchFile(int fd);

// Removes the scratch files in `directory` that no live copy holds: a regular file of
// one name that carries the mark of the scratch files this program makes, whose lock
// can be taken, and which its name still names once it is taken. One that cannot be
// removed is left: it is never read.
void removeLeftoverScratchFiles(const std::string& directory);

struct LeftoverScratchFile {
    std::string path;
    off_t size = 0;
};

// The scratch files in `directory` that no live copy holds, in name order.
std::vector<LeftoverScratchFile> findLeftoverScratchFiles(const std::string& directory);
