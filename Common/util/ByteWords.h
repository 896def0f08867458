// Byte tests eight bytes at a time, in a 64-bit word, for the scans of texts and coded blobs.
// Two rules carry every user of them:
// - A whole aligned word never crosses a page. A scan that reads aligned words may read the word
//   that holds a text's last byte in full: its bytes past the end are in mapped memory.
// - The target is little-endian. The byte at the lowest address is the word's lowest byte, so
//   the lowest marked byte is the first in memory, and shifting a word right drops its first bytes.
// Header only and free of the rest of the project, so the logging library can use it too.
#pragma once
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word tricks take the first byte as the lowest");

namespace util {

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes from or to any address, aligned or not.
inline uint64_t LoadWord(const void* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline void StoreWord(void* p, uint64_t word)
{
    std::memcpy(p, &word, sizeof word);
}

// 0x80 in every byte of word that is zero, 0 in every other: exact, no borrow between bytes,
// so marks above the first are true as well.
constexpr uint64_t ZeroBytes(uint64_t word)
{
    return ~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}

// 0x80 in every byte of word that equals b, 0 in every other.
constexpr uint64_t BytesEqualTo(uint64_t word, unsigned char b)
{
    return ZeroBytes(word ^ (kEachByte * b));
}

// Index of the first marked byte in memory; 8 when none is marked. Without a branch, as the
// coder's word code wants it: the top bit ends the count at byte 7 when nothing is marked, and
// the test adds the eighth.
constexpr int LowestMarkedByte(uint64_t marks)
{
    return __builtin_ctzll(marks | 1ULL << 63) / 8 + (marks == 0);
}

}  // namespace util
