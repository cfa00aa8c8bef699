// Little-endian integers and the FNV-1a checksum of the small binary pieces the register
// keeps beside its records (a transfer's intent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline void putLittle(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

inline std::uint64_t getLittle(std::string_view in, std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return value;
}

inline std::int32_t getInt32(std::string_view in, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(in, at, 4)));
}

inline std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}
