// Byte searches in nul-terminated texts, eight bytes at a time, for the paths every line takes.
// Only whole aligned words are read: a word that holds a byte of the text lies within the
// text's page, so the bytes read past the NUL are never outside mapped memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillet {
namespace logbook {
namespace textscan {

constexpr uint64_t kEachByte = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;

// The high bit of each byte of word that equals b, and no other bit.
inline uint64_t Marks(uint64_t word, unsigned char b)
{
    const uint64_t x = word ^ (kEachByte * b);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

inline uint64_t WordAt(const char* p)
{
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

inline size_t ByteOfMark(uint64_t marks)
{
    return static_cast<size_t>(__builtin_ctzll(marks) / 8);
}

}  // namespace textscan

// How many bytes of text come before its NUL or its first `stop`.
inline size_t SpanBefore(const char* text, char stop)
{
    using namespace textscan;
    const char* p = text;
    for (; reinterpret_cast<uintptr_t>(p) % 8 != 0; ++p)
        if (*p == '\0' || *p == stop)
            return static_cast<size_t>(p - text);
    for (;; p += 8) {
        const uint64_t word = WordAt(p);
        const uint64_t hits = Marks(word, 0) | Marks(word, static_cast<unsigned char>(stop));
        if (hits != 0)
            return static_cast<size_t>(p - text) + ByteOfMark(hits);
    }
}

// The part of path after its last "\" or "/" (all of it without either); `end` is set to the
// path's NUL.
inline const char* BaseNameOf(const char* path, const char*& end)
{
    using namespace textscan;
    const char* base = path;
    const char* p = path;
    for (; reinterpret_cast<uintptr_t>(p) % 8 != 0; ++p) {
        if (*p == '\0') {
            end = p;
            return base;
        }
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    for (;; p += 8) {
        const uint64_t word = WordAt(p);
        const uint64_t nul = Marks(word, 0);
        uint64_t separators = Marks(word, '\\') | Marks(word, '/');
        if (nul != 0)
            separators &= (nul & (0 - nul)) - 1;  // only those before the NUL
        if (separators != 0)
            base = p + (63 - __builtin_clzll(separators)) / 8 + 1;
        if (nul != 0) {
            end = p + ByteOfMark(nul);
            return base;
        }
    }
}

}  // namespace logbook
}  // namespace quillet
