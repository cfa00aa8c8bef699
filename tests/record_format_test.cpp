/*
 * Pins the byte layout of a stored account record, so that a change to the encoder that would make
 * existing registers unreadable fails here. Fresh records are encoded and slices of them compared
 * as hex text, then decoded again to show that no field is lost. Two further tests start from
 * records filled with one byte value, to show what encoding leaves alone and where a name ends.
 */
#include "account/record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/accounts.h"

namespace {

// Two digits a byte with single spaces between, so 0x07 0x00 gives "07 00". There is no bounds
// check: the caller keeps offset plus size inside the record.
std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i != 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

TEST(RecordFormat, FieldsLandAtTheirOffsetsLittleEndian) {
    struct Case {
        Account ac;
        std::size_t offset;
        std::size_t size;
        const char* bytes;
    };
    // Negative numbers are two's complement: -250 is 0xFFFFFF06, stored as 06 FF FF FF. A
    // 49-character name starting at offset 4 has its last x at 52 and its terminator at 53; bytes
    // 54-55 and 61-63 belong to no field and are zero in a new record.
    const Case cases[] = {
        {makeAccount(7, "Ann", 'S', 150), 0, 4, "07 00 00 00"},
        {makeAccount(-1, "Ann", 'S', 150), 0, 4, "FF FF FF FF"},
        {makeAccount(0x12345678, "", 'C', 0), 0, 4, "78 56 34 12"},
        {makeAccount(7, "Ann", 'S', 150), 4, 4, "41 6E 6E 00"},
        {makeAccount(7, "Ann", 'S', 150), 56, 4, "96 00 00 00"},
        {makeAccount(7, "Ann", 'S', -250), 56, 4, "06 FF FF FF"},
        {makeAccount(7, "Ann", 'S', INT32_MIN), 56, 4, "00 00 00 80"},
        {makeAccount(7, "Ann", 'S', 150), 60, 1, "53"},
        {makeAccount(7, std::string(49, 'x'), 'S', 150), 52, 2, "78 00"},
        {makeAccount(7, "Ann", 'S', 150), 54, 2, "00 00"},
        {makeAccount(7, "Ann", 'S', 150), 61, 3, "00 00 00"},
    };
    for (const Case& c : cases) {
        const RecordBytes record = encodeNewRecord(c.ac);
        EXPECT_EQ(hex(record.data() + c.offset, c.size), c.bytes)
            << "account " << c.ac.accountNo << ", offset " << c.offset;
    }
}

TEST(RecordFormat, DecodesWhatItEncodes) {
    const Account original = makeAccount(-42, "Zoë O'Neil", 'C', 2147483647);
    // The temporary record lasts only until the end of this statement, so the decoded account must
    // not point into it.
    const Account decoded = decodeAccount(encodeNewRecord(original).data());
    EXPECT_EQ(decoded.accountNo, -42);
    EXPECT_EQ(std::string(decoded.holderName), "Zoë O'Neil");
    EXPECT_EQ(decoded.accountType, 'C');
    EXPECT_EQ(decoded.balance, 2147483647);
    EXPECT_EQ(decodeAccountNo(encodeNewRecord(original).data()), -42);
}

TEST(RecordFormat, EncodingOverAStoredRecordKeepsItsGapBytes) {
    RecordBytes stored;
    // A non-zero fill shows up any gap byte that encodeAccount clears.
    stored.fill(0xAB);
    Account ac = decodeAccount(stored.data());
    ac.balance = 1;
    encodeAccount(ac, stored);
    EXPECT_EQ(hex(stored.data() + 54, 2), "AB AB");
    EXPECT_EQ(hex(stored.data() + 56, 4), "01 00 00 00");
    EXPECT_EQ(hex(stored.data() + 61, 3), "AB AB AB");
}

TEST(RecordFormat, NameWithoutTerminatorStopsAtItsField) {
    RecordBytes stored;
    // No byte of the record is zero, so only the field's size can end the name.
    stored.fill('n');
    EXPECT_EQ(decodeAccount(stored.data()).holderNameLength(), NAME_FIELD_SIZE);
}

}  // namespace
