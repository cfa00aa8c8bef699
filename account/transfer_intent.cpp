#include "account/transfer_intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "account/journal_lines.h"
#include "account/little_endian.h"
#include "account/record_scan.h"

namespace {

constexpr std::string_view MAGIC = "TKX2";
constexpr std::size_t INDEX_SIZE = 6;
constexpr std::size_t CHECKSUM_AT = TRANSFER_PIECE_SIZE - 8;
// More than two lines of the program take: what follows the journal's lines before the
// transfer is read up to this far.
constexpr std::size_t MOST_LINES = 4096;
constexpr std::string_view LINE_END = "\r\n";

// What a crash may leave of a piece being written in one write: its first bytes (the
// write cut short by a full disk or a file-size limit), or zeros where its block was not
// written yet. A torn record's tail never starts with the magic.
bool isCutShortPiece(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; })) {
        return bytes.size() == TRANSFER_PIECE_SIZE;
    }
    const std::size_t head = std::min(bytes.size(), MAGIC.size());
    return bytes.size() < TRANSFER_PIECE_SIZE && bytes.substr(0, head) == MAGIC.substr(0, head);
}

std::vector<TransferRecovery>& settled() {
    static std::vector<TransferRecovery> recoveries;
    return recoveries;
}

TransferRecovery& unmatched() {
    static TransferRecovery left;
    return left;
}

StoreStatus writeBytes(int fd, std::string_view bytes, off_t offset) {
    return writeAllAt(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      offset);
}

StoreStatus cutAt(int fd, off_t size) {
    if (::ftruncate(fd, size) != 0) return lastError();
    return syncFile(fd);
}

// A record with the balance `balance` in place of its own, every other byte kept.
RecordBytes withBalance(const RecordBytes& record, std::int32_t balance) {
    Account ac = decodeAccount(record.data());
    ac.balance = balance;
    RecordBytes out = record;
    encodeAccount(ac, out);
    return out;
}

// The settling's view of one transfer: the piece's fields with the two records as they
// are in the register now.
struct Found {
    TransferIntent intent;
    off_t recordsEnd = 0;
    bool fromDone = false;
    bool toDone = false;
};

bool fail(std::string& why, const char* what) {
    why = what;
    return false;
}

// Reads the record at `index` of the store into `side`, and checks it holds the number
// the piece names and its balance before or after the move of `delta`: `done` says which.
bool readSide(int storeFd, std::uint64_t index, std::int32_t delta, TransferSide& side, bool& done,
              std::string& why) {
    RecordBytes now{};
    side.offset = static_cast<off_t>(index * RECORD_SIZE);
    if (readAt(storeFd, now.data(), now.size(), side.offset) != static_cast<ssize_t>(now.size())) {
        return fail(why, "a record it names cannot be read");
    }
    const Account ac = decodeAccount(now.data());
    if (ac.accountNo != side.accountNo) return fail(why, "a record it names has another number");
    const std::int32_t before = decodeAccount(side.before.data()).balance;
    const std::int64_t after = std::int64_t{before} + delta;
    if (after < 0 && delta < 0) return fail(why, "its amount is more than the balance paid from");
    if (after > std::numeric_limits<std::int32_t>::max())
        return fail(why, "its amount takes a balance out of range");
    if (ac.balance != before && ac.balance != after) {
        return fail(why, "a record it names holds neither the old nor the new balance");
    }
    done = ac.balance == after;
    side.before = withBalance(now, before);
    side.after = withBalance(now, static_cast<std::int32_t>(after));
    return true;
}

// Checks the piece's fields against the register open on `storeFd`, whose whole records
// end at `recordsEnd`.
bool matchRecords(int storeFd, std::uint64_t fromIndex, std::uint64_t toIndex, Found& found,
                  std::string& why) {
    TransferIntent& intent = found.intent;
    const auto records = static_cast<std::uint64_t>(found.recordsEnd) / RECORD_SIZE;
    if (fromIndex >= records || toIndex >= records) {
        return fail(why, "it names a record past the register's end");
    }
    if (fromIndex == toIndex) return fail(why, "it names one record for both accounts");
    if (intent.amount < 1) return fail(why, "its amount is below 1");
    return readSide(storeFd, fromIndex, -intent.amount, intent.from, found.fromDone, why) &&
           readSide(storeFd, toIndex, intent.amount, intent.to, found.toDone, why);
}

// How far the transfer's lines reached the journal past where they begin.
enum class LinesFound { Neither, First, Both };

// Compares what follows `intent.journalEnd` in the journal with the transfer's lines:
// `second` gets the second line, made from the first's start, so nothing is taken on
// trust but the time, user and program.
bool matchLines(std::string_view after, const TransferIntent& intent, LinesFound& found,
                std::string& second, std::string& why) {
    const std::size_t firstEnd = after.find(LINE_END);
    if (firstEnd == std::string_view::npos) {
        found = LinesFound::Neither;
        return true;
    }
    const std::string_view line = after.substr(0, firstEnd + LINE_END.size());
    if (!isTransfersFirstLine(line, decodeAccount(intent.from.after.data()),
                              decodeAccount(intent.to.after.data()), intent.amount, second)) {
        return fail(why, "the journal's line after the transfer's start is not its first line");
    }
    const std::string_view rest = after.substr(line.size());
    if (rest == second) {
        found = LinesFound::Both;
        return true;
    }
    if (rest.size() < second.size() && std::string_view(second).starts_with(rest)) {
        found = LinesFound::First;
        return true;
    }
    // An append-only journal keeps the second line's torn bytes, and the whole line
    // follows them after a CRLF.
    const std::size_t torn = rest.find(LINE_END);
    if (torn != std::string_view::npos && torn < second.size() &&
        std::string_view(second).starts_with(rest.substr(0, torn)) &&
        rest.substr(torn + LINE_END.size()) == second) {
        found = LinesFound::Both;
        return true;
    }
    return fail(why, "the journal's lines after the transfer's first line are not its second");
}

// Reads the journal's bytes from where the transfer's lines begin, checking it is the
// journal the piece names.
StoreStatus readJournalTail(const StoreFile& journal, const TransferIntent& intent,
                            std::string& after, bool& other, std::string& why) {
    struct stat st {};
    if (::fstat(journal.fd(), &st) != 0) return lastError();
    other = journalIdentity(st) != intent.journalId;
    if (other) return {};
    if (st.st_size < intent.journalEnd) {
        why = "the journal is shorter than where the transfer's lines begin";
        return {};
    }
    const auto length = static_cast<std::size_t>(
        std::min<off_t>(st.st_size - intent.journalEnd, static_cast<off_t>(MOST_LINES)));
    after.assign(length, '\0');
    const ssize_t n = readAt(journal.fd(), reinterpret_cast<unsigned char*>(after.data()), length,
                             intent.journalEnd);
    if (n != static_cast<ssize_t>(length)) return n < 0 ? lastError() : StoreStatus{EIO};
    return {};
}

TransferRecovery unmatchedAs(TransferRecovery done, std::string why) {
    done.outcome = TransferRecovery::Outcome::Unmatched;
    done.why = std::move(why);
    unmatched() = done;
    return done;
}

// The records as the committed transfer leaves them, synced.
StoreStatus completeRecords(int storeFd, const Found& found) {
    const TransferIntent& intent = found.intent;
    StoreStatus status;
    if (!found.fromDone) {
        status = writeAllAt(storeFd, intent.from.after.data(), RECORD_SIZE, intent.from.offset);
    }
    if (status.ok() && !found.toDone) {
        status = writeAllAt(storeFd, intent.to.after.data(), RECORD_SIZE, intent.to.offset);
    }
    return status.ok() ? syncFile(storeFd) : status;
}

}  // namespace

std::string encodeTransferPiece(const TransferIntent& intent) {
    std::string out;
    out.reserve(TRANSFER_PIECE_SIZE);
    out.append(MAGIC);
    putLittle(out, static_cast<std::uint64_t>(intent.from.offset) / RECORD_SIZE, INDEX_SIZE);
    putLittle(out, static_cast<std::uint64_t>(intent.to.offset) / RECORD_SIZE, INDEX_SIZE);
    putLittle(out, static_cast<std::uint32_t>(intent.from.accountNo), 4);
    putLittle(out, static_cast<std::uint32_t>(intent.to.accountNo), 4);
    putLittle(out, static_cast<std::uint32_t>(decodeAccount(intent.from.before.data()).balance), 4);
    putLittle(out, static_cast<std::uint32_t>(decodeAccount(intent.to.before.data()).balance), 4);
    putLittle(out, static_cast<std::uint32_t>(intent.amount), 4);
    putLittle(out, static_cast<std::uint64_t>(intent.journalEnd), 8);
    putLittle(out, intent.journalId, 8);
    putLittle(out, fnv1a(out), 8);
    return out;
}

PieceState decodeTransferPiece(std::string_view bytes, TransferIntent& intent) {
    if (bytes.empty()) return PieceState::None;
    if (isCutShortPiece(bytes)) return PieceState::Torn;
    const bool magic = bytes.substr(0, std::min(bytes.size(), MAGIC.size())) == MAGIC;
    // A torn record's tail of another length is no piece; one of the piece's length is
    // judged as one, so that no damaged byte can pass a piece off as a torn record.
    if (bytes.size() != TRANSFER_PIECE_SIZE) return magic ? PieceState::Damaged : PieceState::None;
    if (!magic || getLittle(bytes, CHECKSUM_AT, 8) != fnv1a(bytes.substr(0, CHECKSUM_AT))) {
        return PieceState::Damaged;
    }
    const std::uint64_t fromIndex = getLittle(bytes, 4, INDEX_SIZE);
    const std::uint64_t toIndex = getLittle(bytes, 10, INDEX_SIZE);
    intent.from.offset = static_cast<off_t>(fromIndex * RECORD_SIZE);
    intent.to.offset = static_cast<off_t>(toIndex * RECORD_SIZE);
    intent.from.accountNo = getInt32(bytes, 16);
    intent.to.accountNo = getInt32(bytes, 20);
    Account balance{};
    balance.balance = getInt32(bytes, 24);
    encodeAccount(balance, intent.from.before);
    balance.balance = getInt32(bytes, 28);
    encodeAccount(balance, intent.to.before);
    intent.amount = getInt32(bytes, 32);
    intent.journalEnd = static_cast<off_t>(getLittle(bytes, 36, 8));
    intent.journalId = getLittle(bytes, 44, 8);
    return intent.journalEnd < 0 ? PieceState::Damaged : PieceState::Whole;
}

namespace {

// Whether `start` is a line's time, user and program fields with their commas.
bool isLineStart(std::string_view start) {
    return start.size() > JOURNAL_TIME_SIZE && isJournalTime(start.substr(0, JOURNAL_TIME_SIZE)) &&
           start[JOURNAL_TIME_SIZE] == ',' && start.back() == ',';
}

// Whether `note` is a memo field and a date field as a line ends with them: a memo that
// needs no quotes holds no comma, a quoted one ends with its quote, and a date is empty
// or YYYY-MM-DD.
bool isNoteFields(std::string_view note) {
    const std::size_t comma = note.rfind(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view memo = note.substr(0, comma);
    const std::string_view date = note.substr(comma + 1);
    const bool dateOk = date.empty() || (date.size() == 10 && date[4] == '-' && date[7] == '-' &&
                                         std::all_of(date.begin(), date.end(), [](char c) {
                                             return c == '-' || (c >= '0' && c <= '9');
                                         }));
    const bool memoOk = memo.find_first_of("\r\n") == std::string_view::npos &&
                        (memo.find_first_of(",\"") == std::string_view::npos ||
                         (memo.size() >= 2 && memo.front() == '"' && memo.back() == '"'));
    return dateOk && memoOk;
}

}  // namespace

bool isTransfersFirstLine(std::string_view line, const Account& fromAfter, const Account& toAfter,
                          std::int32_t amount, std::string& second) {
    std::string expected;
    appendTransferLines(expected, "", fromAfter, toAfter, amount);
    const std::size_t secondStart = expected.find(LINE_END) + LINE_END.size();
    // Each line without its memo and date, which are empty in `expected`: up to the comma
    // after the other account.
    const std::string_view firstFixed = std::string_view(expected).substr(
        0, secondStart - LINE_END.size() - 1);
    const std::string_view secondFixed = std::string_view(expected).substr(
        secondStart, expected.size() - secondStart - LINE_END.size() - 1);
    if (!line.ends_with(LINE_END)) return false;
    const std::string_view body = line.substr(0, line.size() - LINE_END.size());
    // A line of version 1.2.0 ends with the other account; its second line too.
    const std::string_view oldFirst = firstFixed.substr(0, firstFixed.size() - 1);
    if (body.size() > oldFirst.size() && body.ends_with(oldFirst) &&
        isLineStart(body.substr(0, body.size() - oldFirst.size()))) {
        second.assign(body.substr(0, body.size() - oldFirst.size()));
        second.append(secondFixed.substr(0, secondFixed.size() - 1));
        second.append(LINE_END);
        return true;
    }
    // Otherwise the memo and the date follow, and the second line carries them as well.
    for (std::size_t at = body.find(firstFixed); at != std::string_view::npos;
         at = body.find(firstFixed, at + 1)) {
        const std::string_view start = body.substr(0, at);
        const std::string_view note = body.substr(at + firstFixed.size());
        if (!isLineStart(start) || !isNoteFields(note)) continue;
        second.assign(start);
        second.append(secondFixed);
        second.append(note);
        second.append(LINE_END);
        return true;
    }
    return false;
}

std::uint64_t journalIdentity(const struct stat& st) {
    // The inode alone: a device's number may change when its file system is mounted again
    // (a USB disk after the crash), and the journals of a register's names, which are all
    // on the register's own file system when they are beside it, differ by inode.
    std::string bytes;
    putLittle(bytes, static_cast<std::uint64_t>(st.st_ino), 8);
    return fnv1a(bytes);
}

void appendTransferLines(std::string& out, std::string_view start, const Account& fromAfter,
                         const Account& toAfter, std::int32_t amount, const ChangeNote& note) {
    appendJournalLine(out, start,
                      {ChangeKind::TransferOut, fromAfter, amount, nullptr, toAfter.accountNo,
                       note.memo, note.date});
    appendJournalLine(out, start,
                      {ChangeKind::TransferIn, toAfter, amount, nullptr, fromAfter.accountNo,
                       note.memo, note.date});
}

StoreStatus commitTransfer(int storeFd, TransferIntent& intent, JournalAppender& journal,
                           TransferMade& made) {
    made = TransferMade{};
    struct stat st {};
    if (::fstat(storeFd, &st) != 0) return lastError();
    const off_t recordsEnd = wholeRecordsEnd(st.st_size);
    struct stat journalStat {};
    StoreStatus status = journal.fixLinesStart(intent.journalEnd, journalStat);
    made.journalRefused = !status.ok();
    if (!status.ok()) return status;
    intent.journalId = journalIdentity(journalStat);
    std::string piece;
    try {
        piece = encodeTransferPiece(intent);
    } catch (const std::bad_alloc&) {
        return StoreStatus{ENOMEM};
    }
    // A torn record's tail goes first: the piece takes its place.
    if (st.st_size != recordsEnd) status = cutAt(storeFd, recordsEnd);
    if (status.ok()) status = writeBytes(storeFd, piece, recordsEnd);
    if (status.ok()) status = syncFile(storeFd);
    // A close in another copy may have renamed this store into place, and its name is
    // durable only once the directory is synced.
    if (status.ok()) status = syncStoreDirectory();
    if (status.ok()) {
        // The commit point: both lines in one write, synced. A failure takes them back.
        status = journal.append();
        if (!status.ok()) {
            made.journalRefused = true;
            (void)cutAt(storeFd, recordsEnd);
            return status;
        }
    } else {
        (void)cutAt(storeFd, recordsEnd);
        return status;
    }
    status = writeAllAt(storeFd, intent.from.after.data(), RECORD_SIZE, intent.from.offset);
    if (status.ok()) {
        status = writeAllAt(storeFd, intent.to.after.data(), RECORD_SIZE, intent.to.offset);
    }
    if (status.ok()) status = syncFile(storeFd);
    if (status.ok()) status = cutAt(storeFd, recordsEnd);
    made.recordsLeft = status;
    return {};
}

bool transferPieceLeft(int storeFd, const struct stat& st) {
    const off_t recordsEnd = wholeRecordsEnd(st.st_size);
    if (st.st_size == recordsEnd) return false;
    std::array<unsigned char, RECORD_SIZE> bytes{};
    const auto size = static_cast<std::size_t>(st.st_size - recordsEnd);
    const ssize_t n = readAt(storeFd, bytes.data(), size, recordsEnd);
    // A piece that cannot be read is settled, where the reason is then told.
    if (n != static_cast<ssize_t>(size)) return true;
    TransferIntent ignored;
    return decodeTransferPiece(std::string_view(reinterpret_cast<const char*>(bytes.data()), size),
                               ignored) != PieceState::None;
}

namespace {

// Reads the piece after the store's last whole record into `bytes`.
StoreStatus readPiece(int storeFd, Found& found, std::string& bytes) {
    struct stat st {};
    if (::fstat(storeFd, &st) != 0) return lastError();
    found.recordsEnd = wholeRecordsEnd(st.st_size);
    bytes.assign(static_cast<std::size_t>(st.st_size - found.recordsEnd), '\0');
    if (bytes.empty()) return {};
    if (readAt(storeFd, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
               found.recordsEnd) != static_cast<ssize_t>(bytes.size())) {
        return StoreStatus{EIO};
    }
    return {};
}

StoreStatus leftUnmatched(TransferRecovery& done, std::string why, int error = TRANSFER_UNMATCHED) {
    done = unmatchedAs(done, std::move(why));
    return StoreStatus{error};
}

// A transfer never committed: the torn bytes of its lines go (an append-only journal keeps
// them, as it keeps any torn line), then the piece.
StoreStatus settleUncommitted(int storeFd, const StoreFile& journal, const Found& found,
                              bool tornLines, TransferRecovery& done) {
    if (found.fromDone || found.toDone) {
        return leftUnmatched(done,
                             "a record holds its new balance, but its lines are not in "
                             "the journal");
    }
    if (tornLines && ::ftruncate(journal.fd(), found.intent.journalEnd) == 0) {
        (void)syncFile(journal.fd());
    }
    const StoreStatus status = cutAt(storeFd, found.recordsEnd);
    if (!status.ok()) return status;
    done.outcome = TransferRecovery::Outcome::Undone;
    settled().push_back(done);
    return {};
}

// A committed transfer: the second line when only the first reached the journal (its
// torn bytes go first, as before any line the program appends), then both records, then
// the piece.
StoreStatus settleCommitted(int storeFd, const StoreLocation& where, const Found& found,
                            const std::string& second, bool secondMissing, TransferRecovery& done) {
    if (secondMissing) {
        JournalAppender appender;
        StoreStatus status = appender.prepare(storeFd, where, second.size());
        if (status.ok()) {
            appender.lines().append(second);
            status = appender.append();
        }
        done.journal = status;
        if (!status.ok()) return status;
    }
    StoreStatus status = completeRecords(storeFd, found);
    if (status.ok()) status = cutAt(storeFd, found.recordsEnd);
    if (!status.ok()) return status;
    done.outcome = TransferRecovery::Outcome::Completed;
    settled().push_back(done);
    return {};
}

}  // namespace

StoreStatus settleTransferPiece(int storeFd, const StoreLocation& where, TransferRecovery& done) {
    done = TransferRecovery{};
    done.path = where.path;
    Found found;
    std::string bytes;
    StoreStatus status = readPiece(storeFd, found, bytes);
    if (!status.ok()) return status;
    TransferIntent& intent = found.intent;
    switch (decodeTransferPiece(bytes, intent)) {
    case PieceState::None:
        return {};
    case PieceState::Torn:
        // Written in one write before anything else: no record and no line was touched.
        status = cutAt(storeFd, found.recordsEnd);
        if (status.ok()) settled().push_back(done);
        return status;
    case PieceState::Damaged:
        return leftUnmatched(done, "its bytes are no whole transfer's");
    case PieceState::Whole:
        break;
    }
    done.known = true;
    done.from = intent.from.accountNo;
    done.to = intent.to.accountNo;
    done.amount = intent.amount;
    std::string why;
    if (!matchRecords(storeFd, static_cast<std::uint64_t>(intent.from.offset) / RECORD_SIZE,
                      static_cast<std::uint64_t>(intent.to.offset) / RECORD_SIZE, found, why)) {
        return leftUnmatched(done, why);
    }
    const std::string journalName = journalPath(where);
    // An append-only journal (chattr +a) opens for writing only with O_APPEND.
    const StoreFile journal = openRegularFile(journalName.c_str(), O_RDWR | O_APPEND);
    if (!journal.isOpen() && journal.openStatus().error != ENOENT) return journal.openStatus();
    std::string after;
    bool other = !journal.isOpen();
    if (journal.isOpen()) status = readJournalTail(journal, intent, after, other, why);
    if (!status.ok()) return status;
    if (other) {
        return leftUnmatched(done, "its lines are in the journal of another name of the register",
                             TRANSFER_OTHER_JOURNAL);
    }
    LinesFound lines = LinesFound::Neither;
    std::string second;
    if (!why.empty() || !matchLines(after, intent, lines, second, why)) {
        return leftUnmatched(done, why);
    }
    if (lines == LinesFound::Neither) {
        return settleUncommitted(storeFd, journal, found, !after.empty(), done);
    }
    return settleCommitted(storeFd, where, found, second, lines == LinesFound::First, done);
}

const std::vector<TransferRecovery>& settledTransfers() { return settled(); }

const TransferRecovery& unmatchedTransfer() { return unmatched(); }

void noteSettled(const TransferRecovery& done) { settled().push_back(done); }

void noteUnmatched(const TransferRecovery& done) { unmatched() = done; }
