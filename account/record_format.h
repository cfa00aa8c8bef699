// The 64-byte stored form of an Account, little-endian on every host:
//
//   offset size  content
//        0    4  accountNo, two's complement
//        4   50  holderName, text bytes up to and including the first zero byte
//       54    2  alignment gap
//       56    4  balance, two's complement
//       60    1  accountType
//       61    3  alignment gap
//
// The gaps and the name bytes after the terminator carry no meaning. Encoding writes
// only the fields, so a record rewritten from its own bytes keeps whatever they held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "account/account.h"

using RecordBytes = std::array<unsigned char, RECORD_SIZE>;

inline constexpr std::size_t ACCOUNT_NO_OFFSET = 0;
inline constexpr std::size_t NAME_OFFSET = 4;
inline constexpr std::size_t FIRST_GAP_OFFSET = NAME_OFFSET + NAME_FIELD_SIZE;
inline constexpr std::size_t FIRST_GAP_SIZE = 2;
inline constexpr std::size_t BALANCE_OFFSET = FIRST_GAP_OFFSET + FIRST_GAP_SIZE;
inline constexpr std::size_t TYPE_OFFSET = BALANCE_OFFSET + 4;
inline constexpr std::size_t SECOND_GAP_OFFSET = TYPE_OFFSET + 1;
inline constexpr std::size_t SECOND_GAP_SIZE = 3;

static_assert(FIRST_GAP_OFFSET == 54 && BALANCE_OFFSET == 56 && TYPE_OFFSET == 60);
static_assert(SECOND_GAP_OFFSET + SECOND_GAP_SIZE == RECORD_SIZE);

// Writes the four fields into `out`, leaving the gap bytes as they are.
void encodeAccount(const Account& ac, RecordBytes& out);

// A record whose gaps are zero, as every new record is written.
RecordBytes encodeNewRecord(const Account& ac);

Account decodeAccount(const unsigned char* record);

// A little-endian two's complement 32-bit field.
inline std::int32_t decodeInt32(const unsigned char* in) {
    const std::uint32_t bits = static_cast<std::uint32_t>(in[0]) |
                               (static_cast<std::uint32_t>(in[1]) << 8) |
                               (static_cast<std::uint32_t>(in[2]) << 16) |
                               (static_cast<std::uint32_t>(in[3]) << 24);
    return static_cast<std::int32_t>(bits);  // two's complement, defined since C++20
}

// The account number alone, for scans that compare it against every record; inline,
// since it runs once per record of every scan.
inline std::int32_t decodeAccountNo(const unsigned char* record) {
    return decodeInt32(record + ACCOUNT_NO_OFFSET);
}
