// The journal: every change made to the register, one CSV line per record changed,
// appended beside the store's file ("account.log" for "account.dat"). A line is appended
// under the store's exclusive lock once the store's change is synced, so every line is a
// change the store holds; readers take the store's shared lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/store_file.h"
#include "account/store_location.h"

inline constexpr const char* JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";
inline constexpr std::size_t JOURNAL_FIELD_COUNT = 12;
// A line's time: UTC, YYYY-MM-DDTHH:MM:SSZ.
inline constexpr std::size_t JOURNAL_TIME_SIZE = 20;

// Whether `text` is a time in the journal's form, the date and the clock in range.
bool isJournalTime(std::string_view text);

// The journal of the store `where` names: beside its file, the same name with ".log" in
// place of ".dat" (".log" added to a name without ".dat").
std::string journalPath(const StoreLocation& where);

// Appends `lines`, whole CRLF-ended lines, to the journal of the store open on `storeFd`,
// which the caller holds with the exclusive lock and `where` names. A journal that does
// not exist yet is created with its header, with the store's owner, group and mode bits,
// and its directory is synced. A torn last line (a crash cut its write short) is cut off
// first. Once it returns success the lines are synced; when it fails, the journal holds
// what it held before.
StoreStatus appendToJournal(int storeFd, const StoreLocation& where, std::string_view lines);

// The journal of one change, made ready before the change is committed: opened (or
// created with its header), its directory open and room for the lines reserved. So the
// steps after the commit need no descriptor and no memory they do not hold already, and
// none of them can turn a committed change into a failure.
class JournalAppender {
public:
    JournalAppender() = default;
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;

    // Under the store's exclusive lock, before the commit. `storeFd`: the store whose
    // owner, group and mode a new journal takes. `room`: the bytes of lines appended at
    // once. Fails only with what must refuse the change: no descriptor (EMFILE, ENFILE)
    // or no memory (ENOMEM) left. Any other problem with the journal is kept and given by
    // append(), since the change stands without its line.
    StoreStatus prepare(int storeFd, const StoreLocation& where, std::size_t room);
    // Where the lines go: holds `room` bytes without allocating.
    std::string& lines() { return lines_; }
    // After the commit: appends lines() and syncs them, then empties lines(). Never
    // throws.
    StoreStatus append();

private:
    int storeFd_ = -1;
    StoreLocation where_;
    std::string lines_;
};

// Opens the journal for reading: ENOENT when there is none.
StoreFile openJournal(const StoreLocation& where);

// Walks the journal's lines in large block reads, with memory that does not grow with
// the journal. A line is a CSV record: a quoted field may hold line breaks. Given the
// store's descriptor as `lockFd`, it takes the store's shared lock for each block read
// and lets it go after it, so a reader that is slow to take the lines keeps no one out;
// otherwise the caller holds the lock throughout.
class JournalReader {
public:
    enum class Step {
        Line,  // a whole line, CRLF included
        Torn,  // the end of the file came inside a line: what is left of it
        End,   // the end, or a read error (see status)
    };

    explicit JournalReader(int fd, int lockFd = -1);

    // Sets `line` to the next line's bytes, valid until the following call.
    Step next(std::string_view& line);
    // The number of the first physical line of what next() returned, counted from 1.
    std::uint64_t lineNumber() const { return lineNumber_; }
    StoreStatus status() const { return status_; }

private:
    bool refill();
    // The length of the whole line at the front of the block; 0 when it holds none.
    std::size_t wholeLineLength() const;
    Step take(std::string_view& line, std::size_t length, Step step);

    int fd_;
    int lockFd_;
    std::vector<char> block_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    off_t fileOffset_ = 0;
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t nextLineNumber_ = 1;
    StoreStatus status_;
};
