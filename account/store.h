// Access to the store file "account.dat" and its scratch file "Temp.dat".
//
// This is the only code that touches the store's bytes on disk. It works on POSIX file
// descriptors because the guarantees the program gives need fsync, positioned writes,
// truncation and an atomic rename. Every step tells its caller whether it worked;
// the operations turn that into the messages the operator sees.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "account/record_format.h"

inline constexpr const char* STORE_FILE = "account.dat";
inline constexpr const char* SCRATCH_FILE = "Temp.dat";
inline constexpr const char* FILE_OPEN_FAILURE = "File could not be open !! Press any Key...";

// The outcome of one step on the store: errno's value when it failed, 0 when it worked.
struct StoreStatus {
    int error = 0;

    bool ok() const { return error == 0; }
    const char* reason() const;
};

// An open descriptor, closed when it goes out of scope.
class StoreFile {
public:
    StoreFile() = default;
    explicit StoreFile(int fd) : fd_(fd) {}
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    StoreFile(StoreFile&& other) noexcept;
    StoreFile& operator=(StoreFile&& other) noexcept;
    ~StoreFile();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    StoreStatus close();

private:
    int fd_ = -1;
};

enum class StoreAccess { Read, Update };

// Opens the existing store; never creates it. Not open on failure.
StoreFile openStore(StoreAccess access);

// Walks the whole records of a store in large block reads. A trailing piece shorter
// than RECORD_SIZE is never returned as a record.
class RecordScanner {
public:
    explicit RecordScanner(int fd);

    // Points `record` at the next whole record, valid until the following call.
    // Returns false at the end of the whole records or when a read failed (see status).
    bool next(const unsigned char*& record);

    // Byte offset in the file of the record last returned by next().
    off_t recordOffset() const { return recordOffset_; }
    StoreStatus status() const { return status_; }
    // Once next() has returned false with a good status: the length of the trailing
    // piece shorter than a record that the scan found and never returned.
    std::size_t tornTailSize() const { return atEnd_ && status_.ok() ? end_ - begin_ : 0; }

private:
    bool refill();

    int fd_;
    std::vector<unsigned char> block_;
    std::size_t begin_ = 0;  // first unread byte in block_
    std::size_t end_ = 0;    // one past the last valid byte in block_
    off_t fileOffset_ = 0;   // file offset of block_[end_]
    off_t recordOffset_ = 0;
    bool atEnd_ = false;
    StoreStatus status_;
};

// Appends one record after the last whole record of the store (over a torn tail, if
// there is one), creating the store when it is missing, and syncs it to disk. When it
// fails, the store's whole records are left as they were.
StoreStatus appendRecord(const RecordBytes& record);

// Writes `updated` over the record at `offset` and syncs it. When the write or sync
// fails, `original` is written back so the record never holds a mix of the two.
StoreStatus rewriteRecord(int fd, off_t offset, const RecordBytes& updated,
                          const RecordBytes& original);

// The replacement store, built in "Temp.dat" and then renamed over "account.dat".
// Until commit() succeeds, destroying it removes the scratch file.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Creates a fresh "Temp.dat" with the store's permission bits. A leftover one is
    // removed first, and a symbolic link there is never followed.
    StoreStatus create(int storeFd);
    // Copies bytes [0, length) of the store.
    StoreStatus copyPrefix(int storeFd, off_t length);
    StoreStatus appendRecord(const unsigned char* record);
    // Syncs and closes the scratch file and renames it over the store.
    StoreStatus commit();

private:
    StoreStatus write(const unsigned char* data, std::size_t size);
    StoreStatus flush();

    StoreFile file_;
    std::vector<unsigned char> buffer_;
    bool created_ = false;
};

// Syncs the directory that holds the store, so a rename or a creation is durable.
StoreStatus syncStoreDirectory();
