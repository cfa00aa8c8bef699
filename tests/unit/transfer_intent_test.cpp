// A transfer's intent file: its name beside each register's name, its bytes read back as
// they were written, every length a crash may cut it to, and damaged or foreign bytes;
// and where a journal's whole lines end, which the intent records.
#include "account/transfer_intent.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/accounts.h"
#include "tests/unit/byte_file.h"

namespace {

TransferIntent sampleIntent() {
    TransferIntent intent;
    intent.from.accountNo = -7;
    intent.to.accountNo = 2147483647;
    intent.amount = 50;
    intent.from.offset = 64;
    intent.to.offset = off_t{1} << 33;
    intent.journalEnd = 12345;
    encodeAccount(makeAccount(-7, "Ann", 'S', 100), intent.from.before);
    encodeAccount(makeAccount(-7, "Ann", 'S', 50), intent.from.after);
    encodeAccount(makeAccount(2147483647, "Bo", 'C', 0), intent.to.before);
    encodeAccount(makeAccount(2147483647, "Bo", 'C', 50), intent.to.after);
    intent.to.after[62] = 0x5A;  // a gap byte, kept as it is
    intent.lines = "out line\r\nin line\r\n";
    return intent;
}

void expectSame(const TransferIntent& read, const TransferIntent& written) {
    EXPECT_EQ(read.from.accountNo, written.from.accountNo);
    EXPECT_EQ(read.to.accountNo, written.to.accountNo);
    EXPECT_EQ(read.amount, written.amount);
    EXPECT_EQ(read.from.offset, written.from.offset);
    EXPECT_EQ(read.to.offset, written.to.offset);
    EXPECT_EQ(read.journalEnd, written.journalEnd);
    EXPECT_EQ(read.from.before, written.from.before);
    EXPECT_EQ(read.from.after, written.from.after);
    EXPECT_EQ(read.to.before, written.to.before);
    EXPECT_EQ(read.to.after, written.to.after);
    EXPECT_EQ(read.lines, written.lines);
}

TEST(TransferIntent, IsNamedAfterTheRegisterAsTheJournalIs) {
    const struct {
        const char* store;
        const char* intent;
    } cases[] = {
        {"account.dat", "account.transfer"},
        {"books", "books.transfer"},
        {"dir/books.dat", "dir/books.transfer"},
        {"books.txt", "books.txt.transfer"},
        {"x.log", "x.log.transfer"},
        {".dat", ".dat.transfer"},
    };
    for (const auto& c : cases) EXPECT_EQ(transferIntentName(c.store), c.intent) << c.store;
}

TEST(TransferIntent, ReadsBackAsWrittenWithAndWithoutItsMark) {
    const TransferIntent written = sampleIntent();
    const std::string bytes = encodeTransferIntent(written);
    EXPECT_EQ(bytes.size(), 304 + written.lines.size() + 8);
    EXPECT_EQ(bytes.substr(0, 8), "TKXFER1\n");
    TransferIntent read;
    EXPECT_EQ(decodeTransferIntent(bytes, read), IntentState::Written);
    expectSame(read, written);
    TransferIntent marked;
    EXPECT_EQ(decodeTransferIntent(bytes + "COMMITTD", marked), IntentState::Committed);
    expectSame(marked, written);
}

TEST(TransferIntent, EveryLengthACrashLeavesIsCutShortOrUnmarked) {
    const std::string bytes = encodeTransferIntent(sampleIntent());
    const std::string marked = bytes + "COMMITTD";
    for (std::size_t length = 0; length < marked.size(); ++length) {
        TransferIntent read;
        const IntentState state = decodeTransferIntent(marked.substr(0, length), read);
        // Before the checksum is whole, nothing was touched; a mark cut short is no mark.
        EXPECT_EQ(state, length < bytes.size() ? IntentState::Torn : IntentState::Written)
            << length;
    }
    // Zeros where the blocks of a new file were not written yet.
    TransferIntent read;
    EXPECT_EQ(decodeTransferIntent(std::string(bytes.size(), '\0'), read), IntentState::Torn);
    // A mark wiped by an undo.
    EXPECT_EQ(decodeTransferIntent(bytes + std::string(8, '\0'), read), IntentState::Written);
}

TEST(TransferIntent, DamagedOrForeignBytesAreNeverTakenForAnIntent) {
    const std::string bytes = encodeTransferIntent(sampleIntent());
    for (std::size_t at = 8; at < bytes.size(); ++at) {
        std::string damaged = bytes + "COMMITTD";
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        TransferIntent read;
        const IntentState state = decodeTransferIntent(damaged, read);
        EXPECT_TRUE(state == IntentState::Torn || state == IntentState::Foreign) << at;
    }
    const std::string foreign[] = {"notes about a transfer\n", "TKXFER2\n" + bytes.substr(8),
                                   bytes + "COMMITTD and more"};
    for (const std::string& text : foreign) {
        TransferIntent read;
        EXPECT_EQ(decodeTransferIntent(text, read), IntentState::Foreign)
            << testing::PrintToString(text.substr(0, 24));
    }
}

TEST(TransferIntent, TheJournalsWholeLinesEndAfterItsLastCrlf) {
    const std::string longLine = std::string(9000, 'x') + "\r\n";
    const struct {
        std::string journal;
        off_t end;
    } cases[] = {
        {"", 0},
        {"head\r\n", 6},
        {"head\r\nline\r\ntorn", 12},
        {"head\r\nline\r", 6},
        {"no line end", 0},
        {longLine + "torn", static_cast<off_t>(longLine.size())},
        {longLine + std::string(5000, 't'), static_cast<off_t>(longLine.size())},
        {std::string(4095, 'a') + "\r\n" + std::string(10, 't'), 4097},
    };
    for (const auto& c : cases) {
        const ByteFile file(c.journal);
        off_t end = -1;
        EXPECT_TRUE(journalLinesEnd(file.fd(), end).ok());
        EXPECT_EQ(end, c.end) << c.journal.size();
    }
}

}  // namespace
