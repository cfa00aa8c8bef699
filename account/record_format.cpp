/*
 * Converts accounts to and from their stored bytes with shifts and fixed offsets, so neither the
 * host's byte order nor the struct's padding reaches the record.
 */
#include "account/record_format.h"

#include <cstring>

namespace {

void putInt32(unsigned char* out, std::int32_t value) {
    // Shifts on the unsigned copy are well defined for negatives: -2 becomes 0xFFFFFFFE, stored as
    // FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits >> 16);
    out[3] = static_cast<unsigned char>(bits >> 24);
}

}  // namespace

void encodeAccount(const Account& ac, RecordBytes& out) {
    putInt32(out.data() + ACCOUNT_NO_OFFSET, ac.accountNo);
    // Copies the whole field, not just the text, so bytes after the terminator survive decoding
    // and re-encoding.
    std::memcpy(out.data() + NAME_OFFSET, ac.holderName, NAME_FIELD_SIZE);
    putInt32(out.data() + BALANCE_OFFSET, ac.balance);
    out[TYPE_OFFSET] = static_cast<unsigned char>(ac.accountType);
}

RecordBytes encodeNewRecord(const Account& ac) {
    // Zeroed first, since encodeAccount() never touches bytes 54-55 and 61-63.
    RecordBytes out{};
    encodeAccount(ac, out);
    return out;
}

Account decodeAccount(const unsigned char* record) {
    Account ac;
    ac.accountNo = decodeInt32(record + ACCOUNT_NO_OFFSET);
    std::memcpy(ac.holderName, record + NAME_OFFSET, NAME_FIELD_SIZE);
    ac.balance = decodeInt32(record + BALANCE_OFFSET);
    ac.accountType = static_cast<char>(record[TYPE_OFFSET]);
    return ac;
}
