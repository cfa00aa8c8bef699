// The checked records of an import, kept in a private file until the register is locked
// for the import's commit, so that reading the input (a pipe, a terminal, a slow disk)
// keeps no other copy out of the register.
#pragma once

#include <cstdint>
#include <string>

#include "account/block_writer.h"
#include "account/record_format.h"
#include "account/store_file.h"

// A file with no name in the register's directory, so it is on the register's file
// system and goes with the program however it ends; where the file system has no
// unnamed files, a uniquely named one that loses its name as soon as it is open.
class StagedRecords {
public:
    StagedRecords() = default;
    StagedRecords(const StagedRecords&) = delete;
    StagedRecords& operator=(const StagedRecords&) = delete;
    ~StagedRecords();

    // Makes the file in `directory`; when it has to have a name for a moment, it is a
    // scratch file's (see scratch_names.h).
    StoreStatus create(const std::string& directory);
    StoreStatus append(const RecordBytes& record);
    // Writes out what is gathered: the file then holds every record appended.
    StoreStatus finish();
    int fd() const { return file_.fd(); }
    std::uint64_t count() const { return count_; }

private:
    StoreFile file_;
    BlockWriter writer_;
    std::string name_;  // while the file still has one
    std::uint64_t count_ = 0;
};
