#include "account/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "account/deferred_signals.h"
#include "account/file_attributes.h"
#include "account/store_lock.h"

namespace {

bool startsWithOldHeader(int fd) {
    const std::size_t size = std::strlen(OLD_JOURNAL_HEADER);
    std::array<unsigned char, 128> start{};
    static_assert(sizeof start >= std::char_traits<char>::length(OLD_JOURNAL_HEADER));
    return readAt(fd, start.data(), size, 0) == static_cast<ssize_t>(size) &&
           std::memcmp(start.data(), OLD_JOURNAL_HEADER, size) == 0;
}

// The fields of the line `line` (CRLF included), counting only commas outside quotes.
std::size_t fieldCount(std::string_view line) {
    std::size_t fields = 1;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) ++fields;
    }
    return fields;
}

// Puts each line of fifteen fields whose memo and date are empty into the form of the
// old header's lines: twelve fields, or thirteen for a transfer's, whose other account
// stays. Within the string, so it needs no memory.
void inOldForm(std::string& lines) noexcept {
    std::size_t from = 0;
    while (from < lines.size()) {
        const std::size_t end = lines.find("\r\n", from);
        if (end == std::string::npos) return;
        const std::string_view line(lines.data() + from, end - from);
        std::size_t cut = 0;
        if (fieldCount(line) == JOURNAL_FIELD_COUNT) {
            if (line.ends_with(",,,")) {
                cut = 3;
            } else if (line.ends_with(",,")) {
                cut = 2;
            }
        }
        lines.erase(end - cut, cut);
        from = end - cut + 2;
    }
}

constexpr std::string_view LINE_END = "\r\n";
// The journal's end is read backwards in pieces of this size to find its last CRLF.
constexpr std::size_t TAIL_PIECE = 4096;

bool isDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int twoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Where the journal open on `fd`, `size` bytes long, ends its last line: just after its
// last CRLF, 0 when it has none. What follows is a torn line, unless it holds a line feed
// (`feedAfter`), which no piece of a line the program writes does: lines of another kind,
// such as a journal whose line ends were converted, which are never cut. Needs no memory:
// the end is read backwards in pieces, each taking the first byte of the one after it,
// for a CRLF that two pieces share.
StoreStatus lastLineEnd(int fd, off_t size, off_t& end, bool& feedAfter) noexcept {
    unsigned char piece[TAIL_PIECE];
    end = 0;
    feedAfter = false;
    for (off_t pieceEnd = size; pieceEnd > 0;) {
        const off_t from = std::max<off_t>(0, pieceEnd - static_cast<off_t>(sizeof piece));
        const auto want = static_cast<std::size_t>(pieceEnd - from);
        const ssize_t n = readAt(fd, piece, want, from);
        if (n < 0) return lastError();
        if (static_cast<std::size_t>(n) != want) return StoreStatus{EIO};  // it shrank
        for (std::size_t at = want; at-- > 0;) {
            if (piece[at] != '\n') continue;
            if (at > 0 && piece[at - 1] == '\r') {
                end = from + static_cast<off_t>(at) + 1;
                return {};
            }
            // A feed at a piece's first byte is looked at again as the next piece's last.
            if (at > 0 || from == 0) feedAfter = true;
        }
        if (from == 0) break;
        pieceEnd = from + 1;
    }
    return {};
}

// Writes all of `size` bytes at the end of the file open with O_APPEND on `fd`.
StoreStatus appendAll(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return StoreStatus{EIO};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Cuts off what follows the last CRLF of the journal open on `fd`, a line a crash cut
// short, and sets `end` to where the journal's lines end. `freshLine`: an append-only
// journal kept it, or it holds a line feed and so is no such piece, and the next line
// needs a CRLF first to start on a line of its own.
StoreStatus cutTornTail(int fd, off_t& end, bool& freshLine) noexcept {
    freshLine = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return lastError();
    bool feedAfter = false;
    const StoreStatus status = lastLineEnd(fd, st.st_size, end, feedAfter);
    if (!status.ok() || end == st.st_size) return status;
    if (!feedAfter && ::ftruncate(fd, end) == 0) return status;
    if (!feedAfter && errno != EPERM) return lastError();
    freshLine = true;
    end = st.st_size;
    return {};
}

// Appends `lines` to the journal open on `fd`, whose lines end at `end` (a CRLF first for
// a fresh line, the header first for a journal with none), and syncs it.
StoreStatus appendLines(int fd, off_t end, bool freshLine, std::string_view lines) noexcept {
    StoreStatus status = freshLine ? appendAll(fd, LINE_END.data(), LINE_END.size())
                                   : StoreStatus{};
    if (status.ok() && end == 0)
        status = appendAll(fd, JOURNAL_HEADER, std::strlen(JOURNAL_HEADER));
    if (status.ok()) status = appendAll(fd, lines.data(), lines.size());
    return status.ok() ? syncFile(fd) : status;
}

// Opens the existing journal at `path` for appending, refusing anything but a regular
// file without waiting for a FIFO's other end.
StoreFile openForAppending(const char* path) {
    StoreFile file(::open(path, O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) return file;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return StoreFile::failed(lastError());
    if (S_ISDIR(st.st_mode)) return StoreFile::failed(StoreStatus{EISDIR});
    if (!S_ISREG(st.st_mode)) return StoreFile::failed(StoreStatus{NOT_REGULAR_FILE});
    // O_APPEND stays: an append-only file refuses to lose it.
    if (::fcntl(file.fd(), F_SETFL, O_APPEND) != 0) return StoreFile::failed(lastError());
    return file;
}

// What must refuse the change rather than leave it without its line: it would fail the
// change's own steps just as well.
bool refusesChange(const StoreStatus& status) {
    return status.error == EMFILE || status.error == ENFILE || status.error == ENOMEM;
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
           twoDigits(text, 14) < 60 && twoDigits(text, 17) < 60;
}

std::string journalName(const std::string& store) {
    const std::size_t slash = store.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Only ".dat" gives way: a register named "reg.db" keeps the journal "reg.db.log" it
    // has always had, and one named "x.log" never takes itself for its journal.
    if (store.size() - nameStart > 4 && store.ends_with(".dat")) {
        return store.substr(0, store.size() - 4) + ".log";
    }
    return store + ".log";
}

std::string journalPath(const StoreLocation& where) { return journalName(where.path); }

StoreStatus JournalAppender::prepare(int storeFd, std::size_t room) {
    StoreLocation where;
    StoreStatus status;
    try {
        status = locateLockedStore(storeFd, where);
    } catch (const std::bad_alloc&) {
        return StoreStatus{ENOMEM};
    }
    if (status.ok()) return prepare(storeFd, where, room);
    if (refusesChange(status)) return status;
    problem_ = status;
    return {};
}

StoreStatus JournalAppender::prepare(int storeFd, const StoreLocation& where, std::size_t room) {
    journal_.close();
    directory_.close();
    spare_.close();
    created_ = false;
    directorySynced_ = false;
    try {
        path_ = journalPath(where);
        lines_.reserve(std::max(room, lines_.size()));
        problem_ = open(storeFd, where);
    } catch (const std::bad_alloc&) {
        problem_ = StoreStatus{ENOMEM};
    }
    if (!problem_.ok()) {
        journal_.close();
        directory_.close();
        spare_.close();
        if (refusesChange(problem_)) return std::exchange(problem_, StoreStatus{});
    }
    return {};
}

StoreStatus JournalAppender::open(int storeFd, const StoreLocation& where) {
    if (::fstat(storeFd, &store_) != 0) return lastError();
    // Opening the store's own file for writing could be its end: its name is looked at
    // first, and what was opened again before anything is written.
    struct stat named {};
    if (::stat(path_.c_str(), &named) == 0 && sameFile(named, store_)) {
        return StoreStatus{JOURNAL_IS_STORE};
    }
    journal_ = openForAppending(path_.c_str());
    if (journal_.isOpen()) {
        struct stat opened {};
        if (::fstat(journal_.fd(), &opened) != 0) return lastError();
        if (sameFile(opened, store_)) return StoreStatus{JOURNAL_IS_STORE};
        oldHeader_ = startsWithOldHeader(journal_.fd());
        return {};
    }
    if (journal_.openStatus().error != ENOENT) return journal_.openStatus();
    // A symbolic link that leads nowhere: what is missing is its target.
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0) return StoreStatus{ENOENT};
    directory_ = openDirectory(where.directory);
    if (!directory_.isOpen()) return directory_.openStatus();
    spare_ = StoreFile(::fcntl(directory_.fd(), F_DUPFD_CLOEXEC, 0));
    if (!spare_.isOpen()) return spare_.openStatus();
    return readAccessAcl(storeFd, acl_);
}

// Creates the missing journal, in the descriptor kept for it. The store's exclusive lock
// keeps every other writer away, so no other copy creates it meanwhile.
StoreStatus JournalAppender::create() noexcept {
    (void)spare_.close();
    journal_ = StoreFile(
        ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!journal_.isOpen()) return journal_.openStatus();
    created_ = true;
    // An owner or group the system refuses is not worth failing the change for: the
    // change that cannot write the journal later says so.
    if (::fchown(journal_.fd(), store_.st_uid, store_.st_gid) != 0) {
        (void)::fchown(journal_.fd(), static_cast<uid_t>(-1), store_.st_gid);
    }
    StoreStatus status = writeAccessAcl(journal_.fd(), acl_);
    // Last, since a change of owner clears the set-id bits and the umask narrowed the mode.
    if (status.ok() && ::fchmod(journal_.fd(), store_.st_mode & 0666) != 0) status = lastError();
    return status;
}

StoreStatus JournalAppender::fixLinesStart(off_t& start, struct stat& st) noexcept {
    if (!problem_.ok()) return problem_;
    const DeferredSignals deferred;
    const bool creating = !journal_.isOpen() && directory_.isOpen();
    StoreStatus status = creating ? create() : StoreStatus{};
    if (status.ok() && !journal_.isOpen()) status = StoreStatus{EBADF};  // never prepared
    bool freshLine = false;
    if (status.ok()) status = cutTornTail(journal_.fd(), start, freshLine);
    if (status.ok() && (freshLine || start == 0)) {
        status = appendLines(journal_.fd(), start, freshLine, {});
        if (status.ok() && ::fstat(journal_.fd(), &st) != 0) status = lastError();
        start = st.st_size;
    }
    if (status.ok() && creating) status = syncDirectory(directory_);
    directorySynced_ = status.ok();
    if (status.ok() && ::fstat(journal_.fd(), &st) != 0) status = lastError();
    if (!status.ok()) undo(creating, false, 0);
    return status;
}

std::string_view JournalAppender::name() const {
    const std::string_view path = path_;
    return path.substr(path.rfind('/') + 1);
}

StoreStatus JournalAppender::append() noexcept {
    const StoreStatus status = problem_.ok() ? write() : problem_;
    lines_.clear();
    return status;
}

// Appends the lines and syncs: what is left after the journal's last CRLF is cut off
// first (or, where it cannot be, a CRLF is written after it), and a journal with no line
// gets its header. When a step fails, what it may have left goes again, for good: a
// journal created for the lines goes as a whole.
StoreStatus JournalAppender::write() noexcept {
    if (lines_.empty()) return {};
    const DeferredSignals deferred;
    const bool creating = !journal_.isOpen() && directory_.isOpen();
    StoreStatus status = creating ? create() : StoreStatus{};
    if (status.ok() && !journal_.isOpen()) status = StoreStatus{EBADF};  // never prepared
    off_t end = 0;
    bool freshLine = false;
    if (status.ok()) status = cutTornTail(journal_.fd(), end, freshLine);
    const bool cut = status.ok();
    if (status.ok() && oldHeader_) inOldForm(lines_);
    if (status.ok()) status = appendLines(journal_.fd(), end, freshLine, lines_);
    if (!status.ok()) {
        undo(creating, cut, end);
        return status;
    }
    if (created_ && !directorySynced_) {
        status = syncDirectory(directory_);
        directorySynced_ = status.ok();
    }
    return status;
}

void JournalAppender::undo(bool creating, bool cut, off_t end) noexcept {
    if (creating && created_) {
        (void)journal_.close();
        // The store's exclusive lock keeps every other copy away: the name is still this
        // file's.
        (void)::unlink(path_.c_str());
        created_ = false;
    } else if (cut && ::ftruncate(journal_.fd(), end) == 0) {
        (void)syncFile(journal_.fd());
    }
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
    for (std::size_t at = 1; at < left;) {
        const auto* feed = static_cast<const char*>(std::memchr(from + at, '\n', left - at));
        if (feed == nullptr) return 0;
        const auto length = static_cast<std::size_t>(feed - from) + 1;
        if (feed[-1] == '\r') return length;
        at = length;
    }
    return 0;
}

JournalReader::Step JournalReader::give(std::string_view& line, std::string_view bytes,
                                        std::uint64_t length, Step step) {
    line = bytes;
    ++lineNumber_;
    lineLength_ = length;
    skipped_ = 0;
    return step;
}

JournalReader::Step JournalReader::next(std::string_view& line) {
    for (;;) {
        const std::size_t length = wholeLineLength();
        if (length > 0) {
            const char* const from = block_.data() + begin_;
            begin_ += length;
            if (skipped_ > 0) return give(line, {}, skipped_ + length, Step::Long);
            return give(line, std::string_view(from, length), length, Step::Line);
        }
        const std::size_t rest = end_ - begin_;
        if (rest == block_.size() || (skipped_ > 0 && rest > 1)) {
            // A whole block without a line end. Its bytes are passed over but the last,
            // which may be the CR of the CRLF that ends the line.
            skipped_ += rest - 1;
            begin_ = end_ - 1;
        }
        if (refill()) continue;
        if (!status_.ok() || (end_ == begin_ && skipped_ == 0)) return Step::End;
        // The end of the file after the last CRLF: a torn line.
        const char* const from = block_.data() + begin_;
        const std::size_t tail = end_ - begin_;
        begin_ = end_;
        if (skipped_ > 0) return give(line, {}, skipped_ + tail, Step::Torn);
        return give(line, std::string_view(from, tail), tail, Step::Torn);
    }
}
