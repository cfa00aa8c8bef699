#include "account/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "account/csv_text.h"
#include "account/deferred_signals.h"
#include "account/store_open.h"

namespace {

// How much of the journal's end is read to find its last whole line: many times the
// longest line the program writes.
constexpr std::size_t TAIL_SIZE = std::size_t{16} * 1024;

bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int twoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Whether a line starts at `at` of `tail`, whose first byte is at `tailOffset` of the
// file: the start of the file, or a time and its comma right after a line feed. Only
// the time is looked at, so a name holding a line break and something like a time
// could mislead it; names entered through the menu never hold a line break.
bool lineStartsAt(std::string_view tail, off_t tailOffset, std::size_t at) {
    if (tailOffset + static_cast<off_t>(at) == 0) return true;
    if (at == 0 || tail[at - 1] != '\n') return false;
    return tail.size() - at > JOURNAL_TIME_SIZE &&
           isJournalTime(tail.substr(at, JOURNAL_TIME_SIZE)) && tail[at + JOURNAL_TIME_SIZE] == ',';
}

// Where the last whole line read from `start` on ends.
std::size_t wholeLinesFrom(std::string_view tail, std::size_t start) {
    for (std::size_t lineEnd; (lineEnd = csvRecordEnd(tail, start)) != std::string_view::npos;) {
        start = lineEnd;
    }
    return start;
}

// The length of the journal up to the end of its last whole line: a tail that a crash
// left as a piece of a line is what follows.
StoreStatus wholeLinesEnd(int fd, off_t size, off_t& end) {
    end = 0;
    if (size == 0) return {};
    const off_t tailOffset = std::max<off_t>(0, size - static_cast<off_t>(TAIL_SIZE));
    std::string tailBytes(static_cast<std::size_t>(size - tailOffset), '\0');
    auto* const data = reinterpret_cast<unsigned char*>(tailBytes.data());
    std::size_t got = 0;
    while (got < tailBytes.size()) {
        const ssize_t n = readAt(fd, data + got, tailBytes.size() - got,
                                 tailOffset + static_cast<off_t>(got));
        if (n < 0) return lastError();
        if (n == 0) return StoreStatus{EIO};  // the file shrank under the exclusive lock
        got += static_cast<std::size_t>(n);
    }
    const std::string_view tail = tailBytes;
    // A line start is only a guess (see lineStartsAt), but a guess from which every line
    // reads to the very end is the right one: the journal is whole. Otherwise its last
    // line is torn, and the lines read from the earliest start in the tail say where.
    std::size_t earliest = std::string_view::npos;
    for (std::size_t start = tail.size() + 1; start-- > 0;) {
        if (!lineStartsAt(tail, tailOffset, start)) continue;
        if (wholeLinesFrom(tail, start) == tail.size()) {
            end = size;
            return {};
        }
        earliest = start;
    }
    if (earliest == std::string_view::npos) {
        // No line starts in the tail: lines far longer than the program writes. What a
        // check reports is left alone, up to the last line feed.
        const std::size_t feed = tail.rfind('\n');
        end = feed == std::string_view::npos ? size : tailOffset + static_cast<off_t>(feed + 1);
        return {};
    }
    end = tailOffset + static_cast<off_t>(wholeLinesFrom(tail, earliest));
    return {};
}

// A new journal gets the store's owner (when the system allows it), group and permission
// bits, so that whoever may change the store may also write its journal. An owner or
// group the system refuses is not worth failing the change for: the change that cannot
// write the journal later says so.
void matchStoreAccess(int journalFd, int storeFd) {
    struct stat store {};
    if (::fstat(storeFd, &store) != 0) return;
    if (::fchown(journalFd, store.st_uid, store.st_gid) != 0) {
        (void)::fchown(journalFd, static_cast<uid_t>(-1), store.st_gid);
    }
    (void)::fchmod(journalFd, store.st_mode & 0666);
}

StoreStatus writeLines(int fd, off_t end, std::string_view bytes) {
    return writeAllAt(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), end);
}

// Cuts off a torn last line, appends `lines` (the header first, to a journal with no
// whole line) and syncs. When a step fails, what it may have left goes again, for good.
StoreStatus appendLines(int fd, std::string_view lines) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return lastError();
    off_t end = 0;
    StoreStatus status = wholeLinesEnd(fd, st.st_size, end);
    if (!status.ok()) return status;
    if (end < st.st_size && ::ftruncate(fd, end) != 0) return lastError();
    // A journal with no whole line lost its header to a crash, or never had one.
    const std::string bytes = end == 0 ? std::string(JOURNAL_HEADER).append(lines)
                                       : std::string(lines);
    status = writeLines(fd, end, bytes);
    if (status.ok()) status = syncFile(fd);
    if (!status.ok() && ::ftruncate(fd, end) == 0) (void)syncFile(fd);
    return status;
}

}  // namespace

bool isJournalTime(std::string_view text) {
    if (text.size() != JOURNAL_TIME_SIZE) return false;
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !isDigits(text.substr(i, 1)) : text[i] != shape[i]) return false;
    }
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && twoDigits(text, 11) < 24 &&
           twoDigits(text, 14) < 60 && twoDigits(text, 17) <= 60;
}

std::string journalPath(const StoreLocation& where) {
    const std::string& store = where.path;
    const std::size_t slash = store.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (store.size() - nameStart > 4 && store.ends_with(".dat")) {
        return store.substr(0, store.size() - 4) + ".log";
    }
    return store + ".log";
}

StoreStatus appendToJournal(int storeFd, const StoreLocation& where, std::string_view lines) {
    const DeferredSignals deferred;
    const std::string path = journalPath(where);
    StoreFile journal = openRegularFile(path.c_str(), O_RDWR);
    bool created = false;
    if (!journal.isOpen() && journal.openStatus().error == ENOENT) {
        // The store's exclusive lock keeps every other writer away, so no other copy
        // creates it meanwhile.
        journal = StoreFile(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        created = journal.isOpen();
        if (created) matchStoreAccess(journal.fd(), storeFd);
    }
    if (!journal.isOpen()) return journal.openStatus();

    StoreStatus status = appendLines(journal.fd(), lines);
    if (!status.ok()) {
        // A journal made just now for lines it could not take goes again as a whole.
        if (created) (void)::unlink(path.c_str());
        return status;
    }
    if (created) status = syncDirectory(where.directory);
    if (status.ok()) status = journal.close();
    return status;
}

StoreStatus JournalAppender::prepare(int storeFd, const StoreLocation& where, std::size_t room) {
    storeFd_ = storeFd;
    where_ = where;
    lines_.reserve(room);
    return {};
}

StoreStatus JournalAppender::append() {
    const StoreStatus status = appendToJournal(storeFd_, where_, lines_);
    lines_.clear();
    return status;
}

StoreFile openJournal(const StoreLocation& where) {
    return openRegularFile(journalPath(where).c_str(), O_RDONLY);
}

JournalReader::JournalReader(int fd, int lockFd) : fd_(fd), lockFd_(lockFd), block_(BLOCK_SIZE) {}

bool JournalReader::refill() {
    if (atEnd_) return false;
    const std::size_t kept = end_ - begin_;
    if (kept == block_.size()) return false;  // a line longer than the block
    // The piece of a line left over is read again from its start rather than kept: with
    // the lock let go between two reads, a change may have cut off a torn end meanwhile.
    fileOffset_ -= static_cast<off_t>(kept);
    begin_ = 0;
    end_ = 0;
    if (lockFd_ >= 0) {
        status_ = lockStore(lockFd_, LOCK_SH, SHORT_WAIT);
        if (!status_.ok()) {
            atEnd_ = true;
            return false;
        }
    }
    const ssize_t n = readAt(fd_, reinterpret_cast<unsigned char*>(block_.data()), block_.size(),
                             fileOffset_);
    if (lockFd_ >= 0) unlockStore(lockFd_);
    if (n < 0) status_ = lastError();
    if (n > 0) {
        end_ = static_cast<std::size_t>(n);
        fileOffset_ += n;
    }
    // Only what was read again past the piece is new: a read that brings no more is the end.
    if (static_cast<std::size_t>(std::max<ssize_t>(n, 0)) <= kept) atEnd_ = true;
    return !atEnd_;
}

std::size_t JournalReader::wholeLineLength() const {
    const char* const from = block_.data() + begin_;
    const std::size_t left = end_ - begin_;
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', left));
    if (feed == nullptr) return 0;
    // Nearly every line: no quote before its line feed, so it ends there.
    const auto plain = static_cast<std::size_t>(feed - from) + 1;
    if (std::memchr(from, '"', plain) == nullptr) return plain;
    const std::size_t quoted = csvRecordEnd(std::string_view(from, left), 0);
    return quoted == std::string_view::npos ? 0 : quoted;
}

JournalReader::Step JournalReader::take(std::string_view& line, std::size_t length, Step step) {
    line = std::string_view(block_.data() + begin_, length);
    begin_ += length;
    lineNumber_ = nextLineNumber_;
    nextLineNumber_ += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
    return step;
}

JournalReader::Step JournalReader::next(std::string_view& line) {
    for (;;) {
        const std::size_t length = wholeLineLength();
        if (length > 0) return take(line, length, Step::Line);
        if (refill()) continue;
        if (!status_.ok() || end_ == begin_) return Step::End;
        // The end of the file, or a line that fills the whole block.
        const std::size_t again = wholeLineLength();
        if (again > 0) return take(line, again, Step::Line);
        const std::size_t rest = end_ - begin_;
        if (rest < block_.size()) return take(line, rest, Step::Torn);
        // A line longer than the block is no line the program wrote: it goes as far as its
        // first line feed, if it has one, so reading can go on.
        const char* const from = block_.data() + begin_;
        const auto* feed = static_cast<const char*>(std::memchr(from, '\n', rest));
        return take(line, feed != nullptr ? static_cast<std::size_t>(feed - from) + 1 : rest,
                    Step::Line);
    }
}
