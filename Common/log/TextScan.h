// Byte searches in nul-terminated texts, eight bytes at a time, for the paths every line takes.
// Only whole aligned words are read, so the bytes read past the NUL are never outside mapped
// memory (see ByteWords.h for the rules the word tests rest on).
#pragma once
#include <cstddef>
#include <cstdint>

#include "ByteWords.h"

namespace quillet {
namespace logbook {

// How many bytes of text come before its NUL or its first `stop`.
inline size_t SpanBefore(const char* text, char stop)
{
    const char* p = text;
    for (; reinterpret_cast<uintptr_t>(p) % 8 != 0; ++p)
        if (*p == '\0' || *p == stop)
            return static_cast<size_t>(p - text);
    for (;; p += 8) {
        const uint64_t word = util::LoadWord(p);
        const uint64_t hits = util::ZeroBytes(word) | util::BytesEqualTo(word, static_cast<unsigned char>(stop));
        if (hits != 0)
            return static_cast<size_t>(p - text) + util::LowestMarkedByte(hits);
    }
}

// The part of path after its last "\" or "/" (all of it without either); `end` is set to the
// path's NUL.
inline const char* BaseNameOf(const char* path, const char*& end)
{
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
        const uint64_t word = util::LoadWord(p);
        const uint64_t nul = util::ZeroBytes(word);
        uint64_t separators = util::BytesEqualTo(word, '\\') | util::BytesEqualTo(word, '/');
        if (nul != 0)
            separators &= (nul & (0 - nul)) - 1;  // only those before the NUL: the lower bytes
        if (separators != 0)
            base = p + (63 - __builtin_clzll(separators)) / 8 + 1;  // after the highest marked byte
        if (nul != 0) {
            end = p + util::LowestMarkedByte(nul);
            return base;
        }
    }
}

}  // namespace logbook
}  // namespace quillet
