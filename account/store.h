// Access to the store file "account.dat" and its scratch file "Temp.dat".
//
// This is the only code that touches the store's bytes on disk. It works on POSIX file
// descriptors because the guarantees the program gives need fsync, positioned writes,
// truncation and an atomic rename. Every step tells its caller whether it worked;
// the operations turn that into the messages the operator sees.
//
// Two copies of the program may run on one register at once. Every access locks the
// store file itself with flock: shared for reading, exclusive for changing. A copy never
// waits long for the other one, since the other one may be waiting for its operator;
// when the lock stays taken it reports the register busy and changes nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "account/record_format.h"

inline constexpr const char* STORE_FILE = "account.dat";
inline constexpr const char* SCRATCH_FILE = "Temp.dat";
inline constexpr const char* FILE_OPEN_FAILURE = "File could not be open !! Press any Key...";
inline constexpr const char* STORE_IN_USE =
    "\n\n\t\t\tThe register is in use by another copy of the program.";

// Not an errno value: another copy of the program kept the store locked for longer than
// this copy waits.
inline constexpr int STORE_BUSY = -1;

// The outcome of one step on the store: errno's value (or STORE_BUSY) when it failed,
// 0 when it worked.
struct StoreStatus {
    int error = 0;

    bool ok() const { return error == 0; }
    bool busy() const { return error == STORE_BUSY; }
    // strerror's text; for a busy store, "the register is in use by another copy of the
    // program".
    const char* reason() const;
};

// An open descriptor, closed when it goes out of scope. Closing it also drops the lock
// that openStore took on it.
class StoreFile {
public:
    StoreFile() = default;
    // Takes open()'s result as it comes: when it is -1, errno is kept as the reason.
    explicit StoreFile(int fd);
    static StoreFile failed(StoreStatus why);
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    StoreFile(StoreFile&& other) noexcept;
    StoreFile& operator=(StoreFile&& other) noexcept;
    ~StoreFile();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Why the file is not open: the failed open's errno, or STORE_BUSY. 0 while open.
    StoreStatus openStatus() const { return why_; }
    StoreStatus close();

private:
    int fd_ = -1;
    StoreStatus why_;
};

enum class StoreAccess {
    Read,     // read only, shared lock: the list, the enquiry and any other reader
    Update,   // read and write, exclusive lock: deposit, withdrawal and edit
    Replace,  // read only, exclusive lock: closing, which renames a new store over this one
};

// Opens the existing store (never creates it) and locks it, shared for Read and
// exclusive otherwise, until the StoreFile is closed or destroyed. The lock is on the
// file that "account.dat" names once it is granted: a store replaced meanwhile is opened
// again. When another copy of the program keeps a conflicting lock for about a second,
// the result is not open and openStatus().busy() is true; any other failure leaves the
// errno in openStatus() (ENOENT: there is no store yet).
StoreFile openStore(StoreAccess access);

// The operator's message for a store that openStore could not open.
const char* openFailureMessage(StoreStatus why);

// Walks the whole records of a store in large block reads. A trailing piece shorter
// than RECORD_SIZE is never returned as a record.
class RecordScanner {
public:
    explicit RecordScanner(int fd);

    // Points `record` at the next whole record, valid until the following call.
    // Returns false at the end of the whole records or when a read failed (see status).
    // Inline, because it runs once per record: a call per record costs as much as the
    // block reads themselves.
    bool next(const unsigned char*& record) {
        if (end_ - begin_ < RECORD_SIZE && !refill()) return false;
        record = block_.data() + begin_;
        begin_ += RECORD_SIZE;
        return true;
    }

    // The same for the next record numbered `n`.
    bool nextNumbered(std::int32_t n, const unsigned char*& record) {
        while (next(record)) {
            if (decodeAccountNo(record) == n) return true;
        }
        return false;
    }

    // Byte offset in the file of the record last returned by next().
    off_t recordOffset() const {
        return fileOffset_ - static_cast<off_t>(end_ - begin_ + RECORD_SIZE);
    }
    StoreStatus status() const { return status_; }
    // Once next() has returned false with a good status: the length of the trailing
    // piece shorter than a record that the scan found and never returned.
    std::size_t tornTailSize() const { return atEnd_ && status_.ok() ? end_ - begin_ : 0; }

private:
    // Moves the unread piece to the front and reads behind it. False at the end.
    bool refill();

    int fd_;
    std::vector<unsigned char> block_;
    std::size_t begin_ = 0;  // first unread byte in block_
    std::size_t end_ = 0;    // one past the last valid byte in block_
    off_t fileOffset_ = 0;   // file offset of block_[end_]
    bool atEnd_ = false;
    StoreStatus status_;
};

// Appends one record after the last whole record of the store (over a torn tail, if
// there is one), creating the store when it is missing, and syncs it to disk. The store
// is locked exclusively for the append alone; when another copy keeps it locked for
// about five seconds, the result is STORE_BUSY. When it fails, the store's whole records
// are left as they were.
StoreStatus appendRecord(const RecordBytes& record);

// Writes `updated` over the record at `offset` and syncs it. When the write or sync
// fails, `original` is written back so the record never holds a mix of the two.
StoreStatus rewriteRecord(int fd, off_t offset, const RecordBytes& updated,
                          const RecordBytes& original);

// The replacement store, built in "Temp.dat" and then renamed over "account.dat".
// Until commit() succeeds, destroying it removes the scratch file. Use it only while
// holding the store open with StoreAccess::Replace: that exclusive lock is what keeps
// another copy off "Temp.dat" and keeps its writes from going to the replaced store.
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
    // Syncs the scratch file and renames it over the store. The new store stays open and
    // locked until this object goes, so the caller can sync the directory before the
    // other copy may change what a crash could still take back.
    StoreStatus commit();

private:
    StoreStatus write(const unsigned char* data, std::size_t size);
    StoreStatus flush();

    StoreFile file_;
    std::vector<unsigned char> buffer_;
    off_t written_ = 0;  // bytes already in the file
    bool created_ = false;
};

// Syncs the directory that holds the store, so a rename or a creation is durable.
StoreStatus syncStoreDirectory();
