// The journal: every change made to the register, one CSV line per record changed,
// appended beside the store's file ("account.log" for "account.dat", "books.log" for "books"). A
// line is appended under the store's exclusive lock once the store's change is synced, so every
// line is a change the store holds; readers take the store's shared lock.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/store_file.h"
#include "account/store_location.h"

// A new journal's header: every field a line has, each line having all of them. The
// program makes each line with all fifteen.
inline constexpr const char* JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance,other_account,memo,date\r\n";
inline constexpr std::size_t JOURNAL_FIELD_COUNT = 15;
// The header of a journal made before the memo and the date: its lines have its twelve
// fields (a transfer's a thirteenth, the other account), and the lines appended to it
// since have all fifteen. Such a journal is read as it is and never rewritten.
inline constexpr const char* OLD_JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";
inline constexpr std::size_t OLD_JOURNAL_FIELD_COUNT = 12;
// Whether `line` (CRLF included) is a journal's header, of either form.
inline bool isJournalHeader(std::string_view line) {
    return line == JOURNAL_HEADER || line == OLD_JOURNAL_HEADER;
}
// A line's time: UTC, YYYY-MM-DDTHH:MM:SSZ.
inline constexpr std::size_t JOURNAL_TIME_SIZE = 20;

// Whether `text` is a time in the journal's form, the date and the clock in range.
bool isJournalTime(std::string_view text);

// The journal's name for the store file `store`: the same name with ".log" in place of
// ".dat", or added to any other ("books.dat" and "books" give "books.log", "books.txt"
// gives "books.txt.log"), of the file's own name only (".dat" gives ".dat.log").
std::string journalName(const std::string& store);
// The journal of the store `where` names: beside its file, named as journalName says.
std::string journalPath(const StoreLocation& where);

// The journal of one change, made ready before the change is committed: opened (or, when
// there is none, its directory opened and a descriptor kept for it), and room for the
// lines reserved. So the steps after the commit need no descriptor and no memory they do
// not hold already, and none of them can turn a committed change into a failure. A
// missing journal is created only by append(), once the change is committed: until then
// the store may have no name that keeps another copy away (see NewStore), and a journal
// created for a change that fails would have to go again.
//
// A line is the bytes up to a CRLF; the lines the program writes hold no other line
// break. Whatever follows the journal's last CRLF is the piece of a line that a crash cut
// short: it is cut off before the next lines are appended, and nothing before it ever
// is. A journal that does not let it be cut (an append-only file), or whose tail holds a
// line feed (lines of another kind, which no crash leaves), gets a CRLF first, so the new
// lines start on lines of their own. A new journal gets its header, the store's
// owner (when the system allows it), group, permission bits and access ACL, so that
// whoever may change the store may also write its journal. A journal whose name leads to
// the store's own file is never opened for writing (JOURNAL_IS_STORE).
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
    // The same for the store open on `storeFd`, wherever it is (see locateLockedStore).
    StoreStatus prepare(int storeFd, std::size_t room);
    // Where the lines go: holds `room` bytes without allocating. What it holds before
    // prepare() is kept.
    std::string& lines() { return lines_; }
    // After the commit, still under the lock: appends lines() and syncs them (and the
    // directory, for a new journal), then empties lines(). It may be called again for
    // more lines of the same change. Never throws and never allocates.
    StoreStatus append() noexcept;
    // For a transfer, before its commit, where the lines' place must be known and lasting
    // before they are written: makes a missing journal now, with its header, synced with
    // its directory; cuts a torn tail off, or ends the journal with a CRLF where it cannot
    // be cut; then says where the next lines begin and which file the journal is. Any
    // problem with the journal is returned: a transfer is refused without its lines.
    StoreStatus fixLinesStart(off_t& start, struct stat& st) noexcept;
    // The journal's own name, without its directory, for messages.
    std::string_view name() const;

private:
    StoreStatus open(int storeFd, const StoreLocation& where);
    StoreStatus create() noexcept;
    StoreStatus write() noexcept;
    // After a failed write(): takes back what it may have left.
    void undo(bool creating, bool cut, off_t end) noexcept;

    std::string path_;
    StoreFile journal_;
    StoreFile directory_;    // for a journal yet to be created, whose name must be synced
    StoreFile spare_;        // the descriptor kept for it
    struct stat store_ {};   // the owner, group and mode it takes
    std::vector<char> acl_;  // and the access ACL
    std::string lines_;
    StoreStatus problem_;  // why the lines cannot go to the journal
    bool created_ = false;
    bool directorySynced_ = false;
    // The journal starts with the old header of twelve fields: a line whose newer
    // fields are all empty goes in as that header's lines are.
    bool oldHeader_ = false;
};

// Opens the journal for reading: ENOENT when there is none.
StoreFile openJournal(const StoreLocation& where);

// Walks the journal's lines in large block reads, with memory that does not grow with
// the journal. A line is the bytes up to and including a CRLF. Given the
// store's descriptor as `lockFd`, it takes the store's shared lock for each block read
// and lets it go after it, so a reader that is slow to take the lines keeps no one out;
// otherwise the caller holds the lock throughout.
class JournalReader {
public:
    enum class Step {
        Line,  // a whole line, CRLF included
        Long,  // a whole line longer than a block, which no line the program writes is:
               // passed over, its bytes not given
        Torn,  // the end of the file came after the last CRLF: what is left (its bytes
               // not given when it fills a block or more)
        End,   // the end, or a read error (see status)
    };

    explicit JournalReader(int fd, int lockFd = -1);

    // Sets `line` to the next line's bytes, valid until the following call.
    Step next(std::string_view& line);
    // The number of the line next() returned, counted from 1.
    std::uint64_t lineNumber() const { return lineNumber_; }
    // Its length in bytes, even when they were not given.
    std::uint64_t lineLength() const { return lineLength_; }
    StoreStatus status() const { return status_; }

private:
    bool refill();
    // The length of the whole line at the front of the block; 0 when it holds none.
    std::size_t wholeLineLength() const;
    Step give(std::string_view& line, std::string_view bytes, std::uint64_t length, Step step);

    int fd_;
    int lockFd_;
    std::vector<char> block_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    off_t fileOffset_ = 0;
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t lineLength_ = 0;
    std::uint64_t skipped_ = 0;  // the bytes passed over of a line longer than a block
    StoreStatus status_;
};
