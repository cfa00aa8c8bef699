#include "account/transfer_intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "account/journal.h"

namespace {

constexpr std::string_view MAGIC = "TKXFER1\n";
constexpr std::string_view MARK = "COMMITTD";
constexpr std::size_t HEAD_SIZE = 48;
constexpr std::size_t LINES_OFFSET = HEAD_SIZE + 4 * RECORD_SIZE;
constexpr std::size_t CHECKSUM_SIZE = 8;
static_assert(LINES_OFFSET == 304);
// Far more than two journal lines take: a larger file is no intent of the program's.
constexpr std::size_t MOST_LINES = 8192;
constexpr off_t TAIL_PIECE = 4096;

void putLittle(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::uint64_t getLittle(std::string_view in, std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

std::int32_t getInt32(std::string_view in, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(in, at, 4)));
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

void putRecord(std::string& out, const RecordBytes& record) {
    out.append(reinterpret_cast<const char*>(record.data()), record.size());
}

void getRecord(std::string_view in, std::size_t at, RecordBytes& record) {
    std::memcpy(record.data(), in.data() + at, record.size());
}

// What a crash may leave of an intent being written: nothing, zeros where its blocks
// were not written yet, or its first bytes.
bool isCutShortIntent(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; })) return true;
    const std::size_t head = std::min(bytes.size(), MAGIC.size());
    return bytes.substr(0, head) == MAGIC.substr(0, head);
}

StoreStatus writeBytes(int fd, std::string_view bytes, off_t offset) {
    return writeAllAt(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      offset);
}

// Both sides' records written as `pick` chooses, and the store synced.
template <typename Pick>
StoreStatus writeSides(int storeFd, const TransferIntent& intent, Pick pick) {
    StoreStatus status = writeAllAt(storeFd, pick(intent.from).data(), RECORD_SIZE,
                                    intent.from.offset);
    if (status.ok()) {
        status = writeAllAt(storeFd, pick(intent.to).data(), RECORD_SIZE, intent.to.offset);
    }
    return status.ok() ? syncFile(storeFd) : status;
}

const RecordBytes& before(const TransferSide& side) { return side.before; }
const RecordBytes& after(const TransferSide& side) { return side.after; }

// Which of its two states the record of `side` holds in the store: 0 the old, 1 the new,
// -1 neither.
int sideState(int storeFd, const TransferSide& side) {
    RecordBytes now{};
    if (readAt(storeFd, now.data(), now.size(), side.offset) != static_cast<ssize_t>(now.size())) {
        return -1;
    }
    if (now == side.before) return 0;
    return now == side.after ? 1 : -1;
}

std::vector<TransferRecovery>& settled() {
    static std::vector<TransferRecovery> recoveries;
    return recoveries;
}

TransferRecovery& unmatched() {
    static TransferRecovery left;
    return left;
}

// Reads the whole intent file at `path`, or as much of it as any intent could hold.
StoreStatus readIntentFile(const std::string& path, std::string& bytes) {
    const StoreFile file = openRegularFile(path.c_str(), O_RDONLY);
    if (!file.isOpen()) return file.openStatus();
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return lastError();
    const auto most = static_cast<off_t>(LINES_OFFSET + MOST_LINES + CHECKSUM_SIZE + MARK.size());
    // A file larger than any intent is read only as far as that, and is then foreign.
    bytes.assign(static_cast<std::size_t>(std::min(st.st_size, most + 1)), '\0');
    const ssize_t n = readAt(file.fd(), reinterpret_cast<unsigned char*>(bytes.data()),
                             bytes.size(), 0);
    if (n < 0) return lastError();
    bytes.resize(static_cast<std::size_t>(n));
    return {};
}

// Puts the completed transfer's lines in the journal unless they are there already: the
// journal is as the crash left it, its lines before the transfer's, then nothing, a torn
// piece of the transfer's lines or both of them.
StoreStatus journalCompleted(int storeFd, const StoreLocation& where,
                             const TransferIntent& intent) {
    JournalAppender journal;
    StoreStatus status = journal.prepare(storeFd, where, intent.lines.size());
    if (!status.ok()) return status;
    const StoreFile file = openRegularFile(journalPath(where).c_str(), O_RDWR);
    struct stat opened {};
    struct stat store {};
    // A journal whose name leads to the register's own file is never cut: append() then
    // refuses it too.
    const bool isStore = file.isOpen() && ::fstat(file.fd(), &opened) == 0 &&
                         ::fstat(storeFd, &store) == 0 && opened.st_dev == store.st_dev &&
                         opened.st_ino == store.st_ino;
    if (file.isOpen() && !isStore) {
        // A journal that the transfer made starts with its header, then the lines.
        off_t start = intent.journalEnd;
        const std::size_t header = std::strlen(JOURNAL_HEADER);
        std::string found(std::max(intent.lines.size(), header), '\0');
        auto* const into = reinterpret_cast<unsigned char*>(found.data());
        if (start == 0 && readAt(file.fd(), into, header, 0) == static_cast<ssize_t>(header) &&
            found.compare(0, header, JOURNAL_HEADER) == 0) {
            start = static_cast<off_t>(header);
        }
        const ssize_t n = readAt(file.fd(), into, intent.lines.size(), start);
        if (n < 0) return lastError();
        const std::string_view there(found.data(), static_cast<std::size_t>(n));
        if (there == intent.lines) return {};
        // The first line whole and the second cut short: the first goes too, so that the
        // lines are appended again whole, once.
        const std::size_t first = intent.lines.find("\r\n") + 2;
        if (there.size() >= first && there.substr(0, first) == intent.lines.substr(0, first) &&
            ::ftruncate(file.fd(), start) != 0) {
            return lastError();
        }
    }
    journal.lines().append(intent.lines);
    return journal.append();
}

}  // namespace

std::string transferIntentName(const std::string& store) {
    std::string name = journalName(store);
    name.replace(name.size() - 4, 4, ".transfer");
    return name;
}

std::string transferIntentPath(const StoreLocation& where) {
    return transferIntentName(where.path);
}

std::string encodeTransferIntent(const TransferIntent& intent) {
    std::string out;
    out.reserve(LINES_OFFSET + intent.lines.size() + CHECKSUM_SIZE);
    out.append(MAGIC);
    putLittle(out, static_cast<std::uint32_t>(intent.from.accountNo), 4);
    putLittle(out, static_cast<std::uint32_t>(intent.to.accountNo), 4);
    putLittle(out, static_cast<std::uint32_t>(intent.amount), 4);
    putLittle(out, intent.lines.size(), 4);
    putLittle(out, static_cast<std::uint64_t>(intent.from.offset), 8);
    putLittle(out, static_cast<std::uint64_t>(intent.to.offset), 8);
    putLittle(out, static_cast<std::uint64_t>(intent.journalEnd), 8);
    putRecord(out, intent.from.before);
    putRecord(out, intent.from.after);
    putRecord(out, intent.to.before);
    putRecord(out, intent.to.after);
    out.append(intent.lines);
    putLittle(out, fnv1a(out), 8);
    return out;
}

IntentState decodeTransferIntent(std::string_view bytes, TransferIntent& intent) {
    if (bytes.size() < LINES_OFFSET || bytes.substr(0, MAGIC.size()) != MAGIC) {
        return isCutShortIntent(bytes) ? IntentState::Torn : IntentState::Foreign;
    }
    const std::uint64_t lines = getLittle(bytes, 20, 4);
    if (lines > MOST_LINES) return IntentState::Foreign;
    const std::size_t bodyEnd = LINES_OFFSET + lines;
    if (bytes.size() < bodyEnd + CHECKSUM_SIZE) return IntentState::Torn;
    if (getLittle(bytes, bodyEnd, 8) != fnv1a(bytes.substr(0, bodyEnd))) {
        // A checksum that fails over a file of the whole length is a cut-short write
        // whose later blocks never came.
        return IntentState::Torn;
    }
    const std::string_view mark = bytes.substr(bodyEnd + CHECKSUM_SIZE);
    if (mark.size() > MARK.size()) return IntentState::Foreign;
    intent.from.accountNo = getInt32(bytes, 8);
    intent.to.accountNo = getInt32(bytes, 12);
    intent.amount = getInt32(bytes, 16);
    intent.from.offset = static_cast<off_t>(getLittle(bytes, 24, 8));
    intent.to.offset = static_cast<off_t>(getLittle(bytes, 32, 8));
    intent.journalEnd = static_cast<off_t>(getLittle(bytes, 40, 8));
    getRecord(bytes, HEAD_SIZE, intent.from.before);
    getRecord(bytes, HEAD_SIZE + RECORD_SIZE, intent.from.after);
    getRecord(bytes, HEAD_SIZE + 2 * RECORD_SIZE, intent.to.before);
    getRecord(bytes, HEAD_SIZE + 3 * RECORD_SIZE, intent.to.after);
    intent.lines.assign(bytes.substr(LINES_OFFSET, lines));
    if (intent.from.offset < 0 || intent.to.offset < 0 || intent.journalEnd < 0) {
        return IntentState::Foreign;
    }
    return mark == MARK ? IntentState::Committed : IntentState::Written;
}

StoreStatus journalLinesEnd(int fd, off_t& end) {
    end = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return lastError();
    std::array<unsigned char, static_cast<std::size_t>(TAIL_PIECE)> piece{};
    // Pieces overlap by a byte, for a CRLF that two of them share.
    for (off_t pieceEnd = st.st_size; pieceEnd > 1;) {
        const off_t from = std::max<off_t>(0, pieceEnd - TAIL_PIECE);
        const auto want = static_cast<std::size_t>(pieceEnd - from);
        if (readAt(fd, piece.data(), want, from) != static_cast<ssize_t>(want)) {
            return StoreStatus{EIO};
        }
        for (std::size_t at = want; at-- > 1;) {
            if (piece[at] == '\n' && piece[at - 1] == '\r') {
                end = from + static_cast<off_t>(at) + 1;
                return {};
            }
        }
        if (from == 0) break;
        pieceEnd = from + 1;
    }
    return {};
}

StoreStatus TransferIntentFile::prepare(const StoreLocation& where, const TransferIntent& intent) {
    try {
        intent_ = intent;
        bytes_ = encodeTransferIntent(intent);
        bytes_.reserve(bytes_.size() + MARK.size());
        path_ = transferIntentPath(where);
    } catch (const std::bad_alloc&) {
        return StoreStatus{ENOMEM};
    }
    directory_ = openDirectory(where.directory);
    return directory_.openStatus();
}

StoreStatus TransferIntentFile::commit(int storeFd, bool& intentLeft) {
    intentLeft = false;
    file_ = StoreFile(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file_.isOpen()) return file_.openStatus();
    StoreStatus status = writeBytes(file_.fd(), bytes_, 0);
    if (status.ok()) status = syncFile(file_.fd());
    // The intent's name is durable before any record changes; the same sync makes durable
    // a store that a close renamed into place without confirming it.
    bool directoryFailed = false;
    if (status.ok()) {
        status = syncDirectory(directory_);
        directoryFailed = !status.ok();
    }
    if (!status.ok()) {
        // No record was touched: the intent goes, and a copy of it that a crash brought back
        // would only write the old records over themselves. A directory whose sync failed
        // is not synced again: that would claim what the failure may have lost.
        file_.close();
        (void)::unlink(path_.c_str());
        if (!directoryFailed) (void)syncDirectory(directory_);
        return status;
    }
    status = writeSides(storeFd, intent_, after);
    if (!status.ok()) {
        intentLeft = !undo(storeFd, false).ok();
        return status;
    }
    status = writeBytes(file_.fd(), MARK, static_cast<off_t>(bytes_.size()));
    if (status.ok()) status = syncFile(file_.fd());
    if (!status.ok()) {
        intentLeft = !undo(storeFd, true).ok();
        return status;
    }
    return {};
}

// Both old records back, synced, and the intent gone. `markWritten`: the mark may be in
// the file, and is wiped (synced) before the file goes, so that no copy of the file a
// crash brought back completes the transfer.
StoreStatus TransferIntentFile::undo(int storeFd, bool markWritten) noexcept {
    // The mark goes first: an intent left behind by an undo that fails is then undone by
    // the next copy too, as the transfer was said not to be made.
    const std::string_view wiped("\0\0\0\0\0\0\0\0", MARK.size());
    const StoreStatus wipe = markWritten
                                 ? writeBytes(file_.fd(), wiped, static_cast<off_t>(bytes_.size()))
                                 : StoreStatus{};
    StoreStatus status = writeSides(storeFd, intent_, before);
    if (status.ok() && markWritten) status = wipe.ok() ? syncFile(file_.fd()) : wipe;
    if (!status.ok()) return status;
    file_.close();
    if (::unlink(path_.c_str()) != 0) return lastError();
    (void)syncDirectory(directory_);
    return {};
}

StoreStatus TransferIntentFile::finish() noexcept {
    file_.close();
    if (::unlink(path_.c_str()) != 0) return lastError();
    return syncDirectory(directory_);
}

bool transferPending(const StoreLocation& where) {
    struct stat st {};
    return ::lstat(transferIntentPath(where).c_str(), &st) == 0;
}

StoreStatus recoverTransfer(int storeFd, const StoreLocation& where, TransferRecovery& done) {
    done = TransferRecovery{};
    done.path = transferIntentPath(where);
    std::string bytes;
    StoreStatus status = readIntentFile(done.path, bytes);
    if (status.error == ENOENT) return {};
    if (!status.ok()) return status;
    TransferIntent intent;
    const IntentState state = decodeTransferIntent(bytes, intent);
    done.from = intent.from.accountNo;
    done.to = intent.to.accountNo;
    done.amount = intent.amount;
    if (state == IntentState::Foreign) {
        done.outcome = TransferRecovery::Outcome::Unmatched;
        unmatched() = done;
        return StoreStatus{TRANSFER_UNMATCHED};
    }
    done.known = state != IntentState::Torn;
    if (state != IntentState::Torn) {
        const int from = sideState(storeFd, intent.from);
        const int to = sideState(storeFd, intent.to);
        if (from < 0 || to < 0 || intent.from.offset == intent.to.offset) {
            done.outcome = TransferRecovery::Outcome::Unmatched;
            unmatched() = done;
            return StoreStatus{TRANSFER_UNMATCHED};
        }
        const bool committed = state == IntentState::Committed;
        status = committed ? writeSides(storeFd, intent, after)
                           : writeSides(storeFd, intent, before);
        if (!status.ok()) return status;
        done.outcome = committed ? TransferRecovery::Outcome::Completed
                                 : TransferRecovery::Outcome::Undone;
        // The journal's lines only once the records are synced, as the transfer itself.
        if (committed) done.journal = journalCompleted(storeFd, where, intent);
    }
    if (::unlink(done.path.c_str()) != 0) return lastError();
    status = syncDirectory(where.directory);
    if (!status.ok()) return status;
    settled().push_back(done);
    return {};
}

const std::vector<TransferRecovery>& settledTransfers() { return settled(); }

const TransferRecovery& unmatchedTransfer() { return unmatched(); }
