// A transfer's intent, the piece at the register's end: its bytes read back as they were
// written, every length a crash may cut it to, and that no damaged byte passes it off as
// cut short or as a record's torn tail.
#include "account/transfer_intent.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/unit/accounts.h"

namespace {

// The values differ from field to field, so that two fields swapped or cut in the encoding show up
// when read back.
TransferIntent sampleIntent() {
    TransferIntent intent;
    intent.from.accountNo = -7;
    intent.to.accountNo = 2147483647;
    intent.amount = 50;
    intent.from.offset = 64;
    // Bit 40 is set, so an offset kept in 32 bits would come back as 0.
    intent.to.offset = off_t{1} << 40;
    intent.journalEnd = 12345;
    // No two bytes of this are equal, so a wrong byte order or a lost byte changes it.
    intent.journalId = 0x0123456789ABCDEFULL;
    // The two records as stored, with balances of their own, 100 and -3, so that the two sides
    // cannot be mixed up unseen.
    encodeAccount(makeAccount(-7, "Ann", 'S', 100), intent.from.before);
    encodeAccount(makeAccount(2147483647, "Bo", 'C', -3), intent.to.before);
    return intent;
}

TEST(TransferPiece, ReadsBackAsWrittenInFewerBytesThanARecord) {
    const TransferIntent written = sampleIntent();
    const std::string bytes = encodeTransferPiece(written);
    ASSERT_EQ(bytes.size(), TRANSFER_PIECE_SIZE);
    TransferIntent read;
    // Stops the test here if the piece is not whole, as the fields of read would then tell
    // nothing.
    ASSERT_EQ(decodeTransferPiece(bytes, read), PieceState::Whole);
    EXPECT_EQ(read.from.accountNo, -7);
    EXPECT_EQ(read.to.accountNo, 2147483647);
    EXPECT_EQ(read.amount, 50);
    EXPECT_EQ(read.from.offset, 64);
    EXPECT_EQ(read.to.offset, off_t{1} << 40);
    EXPECT_EQ(read.journalEnd, 12345);
    EXPECT_EQ(read.journalId, 0x0123456789ABCDEFULL);
    EXPECT_EQ(decodeAccount(read.from.before.data()).balance, 100);
    EXPECT_EQ(decodeAccount(read.to.before.data()).balance, -3);
}

TEST(TransferPiece, EveryCutShortWriteIsTornAndNoRecordTailIsAPiece) {
    const std::string bytes = encodeTransferPiece(sampleIntent());
    TransferIntent read;
    // Every proper prefix, from one byte to one short of the whole; the empty text is no piece at
    // all and is checked below.
    for (std::size_t length = 1; length < bytes.size(); ++length) {
        EXPECT_EQ(decodeTransferPiece(bytes.substr(0, length), read), PieceState::Torn) << length;
    }
    // A full length of zeros is torn and not damaged, while zeros of the other lengths below are
    // no piece.
    EXPECT_EQ(decodeTransferPiece(std::string(TRANSFER_PIECE_SIZE, '\0'), read), PieceState::Torn);
    EXPECT_EQ(decodeTransferPiece("", read), PieceState::None);
    // The torn tails of records: of any other length, they are no piece.
    for (const std::string& tail : {std::string("torn"), std::string(10, 'x'),
                                    std::string(63, '\0'), std::string(59, '\0')}) {
        // "torn" is no piece although a cut piece of four bytes is torn, so the length alone does
        // not decide: the bytes must match the start of a piece.
        EXPECT_EQ(decodeTransferPiece(tail, read), PieceState::None) << tail.size();
    }
}

TEST(TransferPiece, AnyDamagedByteIsDamagedNeverTornNorNone) {
    const std::string bytes = encodeTransferPiece(sampleIntent());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // The lowest bit, the highest bit and all eight. No mask is zero, so the byte is changed
        // each time.
        for (const int flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            TransferIntent read;
            EXPECT_EQ(decodeTransferPiece(damaged, read), PieceState::Damaged) << at;
        }
    }
    // Bytes after a whole piece make it damaged, even zeros, and so does a text of a piece's exact
    // length that is not one.
    const std::string foreign[] = {bytes + "x", bytes + std::string(3, '\0'),
                                   std::string(TRANSFER_PIECE_SIZE, 'n')};
    for (const std::string& text : foreign) {
        TransferIntent read;
        EXPECT_EQ(decodeTransferPiece(text, read), PieceState::Damaged) << text.size();
    }
}

TEST(TransferPiece, ASecondLineIsMadeOnlyFromATransfersFirst) {
    const Account from = makeAccount(2, "Bob", 'C', 50);
    const Account to = makeAccount(1, "=Ann", 'S', 250);
    std::string lines;
    const std::string start = "2027-01-01T12:00:00Z,ann,tallykeep,";
    // The same start goes before both lines, and each line names the other account's number. The
    // name =Ann is written as '=Ann, so the lines read back must be matched against that form.
    appendTransferLines(lines, start, from, to, 150);
    EXPECT_EQ(lines, start + "transfer-out,2,Bob,C,50,150,,,,1,,\r\n" + start +
                         "transfer-in,1,'=Ann,S,250,150,,,,2,,\r\n");
    // The 2 takes in the CRLF, which belongs to the line.
    const std::string first = lines.substr(0, lines.find("\r\n") + 2);
    std::string second;
    ASSERT_TRUE(isTransfersFirstLine(first, from, to, 150, second));
    EXPECT_EQ(first + second, lines);
    // The second line keeps the first's form: its memo and date, or the thirteen fields of
    // a line appended to a journal of the old header.
    const std::pair<std::string, std::string> forms[] = {
        {"transfer-out,2,Bob,C,50,150,,,,1,\"rent, \"\"May\"\"\",2026-12-31\r\n",
         "transfer-in,1,'=Ann,S,250,150,,,,2,\"rent, \"\"May\"\"\",2026-12-31\r\n"},
        {"transfer-out,2,Bob,C,50,150,,,,1,caf\xc3\xa9,\r\n",
         "transfer-in,1,'=Ann,S,250,150,,,,2,caf\xc3\xa9,\r\n"},
        {"transfer-out,2,Bob,C,50,150,,,,1\r\n", "transfer-in,1,'=Ann,S,250,150,,,,2\r\n"},
    };
    for (const auto& [firstLine, secondLine] : forms) {
        // Emptied first, so that the text made for the form before cannot pass for this one's.
        second.clear();
        EXPECT_TRUE(isTransfersFirstLine(start + firstLine, from, to, 150, second)) << firstLine;
        EXPECT_EQ(second, start + secondLine);
    }
    // Each differs from a good first line in one way: another amount, another balance, a month 13,
    // no start, another action, a date without two digits for its month, and one field too many,
    // 16 where the long form has 15.
    const std::string others[] = {
        start + "transfer-out,2,Bob,C,50,151,,,,1\r\n",
        start + "transfer-out,2,Bob,C,49,150,,,,1\r\n",
        "2027-13-01T12:00:00Z,ann,tallykeep,transfer-out,2,Bob,C,50,150,,,,1\r\n",
        "transfer-out,2,Bob,C,50,150,,,,1\r\n",
        start + "deposit,2,Bob,C,50,150,,,\r\n",
        start + "transfer-out,2,Bob,C,50,150,,,,1,,2026-1-31\r\n",
        start + "transfer-out,2,Bob,C,50,150,,,,1,a,b,\r\n",
    };
    for (const std::string& line : others) {
        EXPECT_FALSE(isTransfersFirstLine(line, from, to, 150, second)) << line;
    }
}

}  // namespace
