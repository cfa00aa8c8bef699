#include "account/legacy_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "account/journal.h"
#include "account/little_endian.h"
#include "account/record_scan.h"

namespace {

constexpr std::string_view MAGIC = "TKXFER1\n";
constexpr std::string_view MARK = "COMMITTD";
constexpr std::size_t HEAD_SIZE = 48;
constexpr std::size_t LINES_OFFSET = HEAD_SIZE + 4 * RECORD_SIZE;
constexpr std::size_t CHECKSUM_SIZE = 8;
// Far more than two journal lines take: a larger file is no intent of 1.2.0's.
constexpr std::size_t MOST_LINES = 8192;
constexpr std::size_t MOST_BYTES = LINES_OFFSET + MOST_LINES + CHECKSUM_SIZE + MARK.size();

struct LegacyIntent {
    TransferIntent intent;
    std::string lines;
    bool committed = false;
};

void getRecord(std::string_view in, std::size_t at, RecordBytes& record) {
    std::memcpy(record.data(), in.data() + at, record.size());
}

// A whole intent of 1.2.0's, its checksum good, with or without its whole mark; false for
// anything else, which is the user's file.
bool decodeLegacy(std::string_view bytes, LegacyIntent& read) {
    if (bytes.size() < LINES_OFFSET + CHECKSUM_SIZE || !bytes.starts_with(MAGIC)) return false;
    const std::uint64_t lines = getLittle(bytes, 20, 4);
    if (lines > MOST_LINES) return false;
    const std::size_t bodyEnd = LINES_OFFSET + lines;
    if (bytes.size() < bodyEnd + CHECKSUM_SIZE ||
        getLittle(bytes, bodyEnd, 8) != fnv1a(bytes.substr(0, bodyEnd))) {
        return false;
    }
    const std::string_view mark = bytes.substr(bodyEnd + CHECKSUM_SIZE);
    if (!mark.empty() && mark != MARK) return false;
    read.committed = !mark.empty();
    TransferIntent& intent = read.intent;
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
    read.lines.assign(bytes.substr(LINES_OFFSET, lines));
    return true;
}

// Whether one side's old and new records are what a transfer of `delta` makes: the number
// named, the balance moved by `delta` within range, every other byte the same.
bool sideIsATransfers(const TransferSide& side, std::int64_t delta) {
    const Account before = decodeAccount(side.before.data());
    const std::int64_t balance = std::int64_t{before.balance} + delta;
    if (before.accountNo != side.accountNo || balance < std::numeric_limits<std::int32_t>::min() ||
        balance > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    Account after = before;
    after.balance = static_cast<std::int32_t>(balance);
    RecordBytes made = side.before;
    encodeAccount(after, made);
    return made == side.after;
}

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

// What is wrong with a whole 1.2.0 intent against the register open on `storeFd`; empty
// when it matches.
std::string mismatch(int storeFd, const LegacyIntent& read) {
    const TransferIntent& intent = read.intent;
    struct stat st {};
    if (::fstat(storeFd, &st) != 0) return "the register cannot be looked at";
    const off_t records = wholeRecordsEnd(st.st_size);
    const auto inside = [records](off_t offset) {
        return offset >= 0 && offset % static_cast<off_t>(RECORD_SIZE) == 0 &&
               offset + static_cast<off_t>(RECORD_SIZE) <= records;
    };
    if (!inside(intent.from.offset) || !inside(intent.to.offset)) {
        return "it names a record past the register's end or between two records";
    }
    if (intent.from.offset == intent.to.offset) return "it names one record for both accounts";
    if (intent.amount < 1) return "its amount is below 1";
    if (!sideIsATransfers(intent.from, -std::int64_t{intent.amount}) ||
        !sideIsATransfers(intent.to, intent.amount)) {
        return "its old and new records are no transfer of its amount";
    }
    std::string second;
    const std::size_t firstEnd = read.lines.find("\r\n");
    if (firstEnd == std::string::npos ||
        !isTransfersFirstLine(std::string_view(read.lines).substr(0, firstEnd + 2),
                              decodeAccount(intent.from.after.data()),
                              decodeAccount(intent.to.after.data()), intent.amount, second) ||
        read.lines.substr(firstEnd + 2) != second) {
        return "its journal lines are not its transfer's";
    }
    if (sideState(storeFd, intent.from) < 0 || sideState(storeFd, intent.to) < 0) {
        return "a record it names holds neither its old nor its new bytes";
    }
    return {};
}

StoreStatus writeSides(int storeFd, const TransferIntent& intent, bool after) {
    StoreStatus status = writeAllAt(storeFd,
                                    (after ? intent.from.after : intent.from.before).data(),
                                    RECORD_SIZE, intent.from.offset);
    if (status.ok()) {
        status = writeAllAt(storeFd, (after ? intent.to.after : intent.to.before).data(),
                            RECORD_SIZE, intent.to.offset);
    }
    return status.ok() ? syncFile(storeFd) : status;
}

// Puts the completed transfer's lines in the journal unless they are there already: the
// journal is as the crash left it, its lines before the transfer's, then nothing, a torn
// piece of the transfer's lines or both of them.
StoreStatus journalCompleted(int storeFd, const StoreLocation& where, const LegacyIntent& read) {
    const TransferIntent& intent = read.intent;
    JournalAppender journal;
    // Each of the two lines gains the empty memo and date.
    StoreStatus status = journal.prepare(storeFd, where, read.lines.size() + 4);
    if (!status.ok()) return status;
    const StoreFile file = openRegularFile(journalPath(where).c_str(), O_RDWR);
    // A journal whose name leads to the register's own file is never cut: append() then
    // refuses it too.
    const bool isStore = file.isOpen() && sameFile(file.fd(), storeFd);
    if (file.isOpen() && !isStore) {
        // A journal that the transfer made starts with its header, then the lines.
        off_t start = intent.journalEnd;
        // Version 1.2.0 wrote the header of twelve fields.
        const std::size_t header = std::strlen(OLD_JOURNAL_HEADER);
        std::string found(std::max(read.lines.size(), header), '\0');
        auto* const into = reinterpret_cast<unsigned char*>(found.data());
        if (start == 0 && readAt(file.fd(), into, header, 0) == static_cast<ssize_t>(header) &&
            found.compare(0, header, OLD_JOURNAL_HEADER) == 0) {
            start = static_cast<off_t>(header);
        }
        const ssize_t n = readAt(file.fd(), into, read.lines.size(), start);
        if (n < 0) return lastError();
        const std::string_view there(found.data(), static_cast<std::size_t>(n));
        if (there == read.lines) return {};
        // The first line whole and the second cut short: the first goes too, so that the
        // lines are appended again whole, once.
        const std::size_t first = read.lines.find("\r\n") + 2;
        if (there.size() >= first && there.substr(0, first) == read.lines.substr(0, first) &&
            ::ftruncate(file.fd(), start) != 0) {
            return lastError();
        }
    }
    // Its lines have the thirteen fields of 1.2.0's; a journal of today's header takes them
    // with the empty memo and date, and one of the old header takes them back as they were.
    std::string& lines = journal.lines();
    for (std::size_t from = 0, end = 0; (end = read.lines.find("\r\n", from)) != std::string::npos;
         from = end + 2) {
        lines.append(read.lines, from, end - from);
        lines.append(",,\r\n");
    }
    return journal.append();
}

// Reads the file at `path` when it is a regular file no larger than any 1.2.0 intent.
bool readLegacyFile(const std::string& path, std::string& bytes) {
    const StoreFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(MOST_BYTES)) {
        return false;
    }
    bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
    return readAt(file.fd(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), 0) ==
           static_cast<ssize_t>(bytes.size());
}

}  // namespace

std::string legacyTransferName(const std::string& store) {
    std::string name = journalName(store);
    name.replace(name.size() - 4, 4, ".transfer");
    return name;
}

bool legacyTransferLeft(const StoreLocation& where) {
    const std::string path = legacyTransferName(where.path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(LINES_OFFSET + CHECKSUM_SIZE)) {
        return false;
    }
    std::string bytes;
    LegacyIntent read;
    return readLegacyFile(path, bytes) && decodeLegacy(bytes, read);
}

StoreStatus settleLegacyTransfer(int storeFd, const StoreLocation& where, TransferRecovery& done) {
    done = TransferRecovery{};
    done.path = legacyTransferName(where.path);
    std::string bytes;
    LegacyIntent read;
    if (!readLegacyFile(done.path, bytes) || !decodeLegacy(bytes, read)) return {};
    done.known = true;
    done.from = read.intent.from.accountNo;
    done.to = read.intent.to.accountNo;
    done.amount = read.intent.amount;
    std::string why = mismatch(storeFd, read);
    if (!why.empty()) {
        done.outcome = TransferRecovery::Outcome::Unmatched;
        done.why = std::move(why);
        noteUnmatched(done);
        return StoreStatus{TRANSFER_UNMATCHED};
    }
    StoreStatus status = writeSides(storeFd, read.intent, read.committed);
    if (!status.ok()) return status;
    done.outcome = read.committed ? TransferRecovery::Outcome::Completed
                                  : TransferRecovery::Outcome::Undone;
    // The journal's lines only once the records are synced, as the transfer itself.
    if (read.committed) done.journal = journalCompleted(storeFd, where, read);
    if (::unlink(done.path.c_str()) != 0) return lastError();
    status = syncDirectory(where.directory);
    if (!status.ok()) return status;
    noteSettled(done);
    return {};
}
