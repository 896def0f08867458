#include "BinaryCoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ByteWords.h"

namespace {

using util::kEachByte;
using util::kHighBits;
using util::LoadWord;
using util::StoreWord;

constexpr unsigned char kTerminator = 0;
constexpr unsigned char kEscape = 1;
constexpr unsigned char kQuote = 39;

// The escape set: the offset byte values written as a pair kEscape, i + 1, with i their place
// here. A coded text must hold neither its terminator nor a quote, and an escape byte of its
// own would be taken for the start of a pair.
constexpr unsigned char kEscaped[] = {kTerminator, kEscape, kQuote};
constexpr int kEscapedCount = sizeof kEscaped;
static_assert(kEscapedCount == 3, "the offset choice counts three members");

// The set's first two members are the bytes below 2, which one word test finds.
static_assert(kTerminator == 0 && kEscape == 1, "BelowTwo finds the terminator and the escape");

// 0x80 in every byte of the word that is 0 or 1: in a coded text, the terminator or an escape.
constexpr uint64_t BelowTwo(uint64_t word)
{
    return util::ZeroBytes(word & ~kEachByte);
}

// Membership of the escape set: whether one offset byte value is in it, and 0x80 in every byte
// of a word of them that is.
constexpr bool NeedsEscape(unsigned char x)
{
    return (x < 2) | (x == kQuote);
}

constexpr uint64_t EscapeMarks(uint64_t x)
{
    return BelowTwo(x) | util::BytesEqualTo(x, kQuote);
}

// The second byte of the escape pair of a member of the set.
constexpr unsigned char EscapeCode(unsigned char x)
{
    return x < 2 ? static_cast<unsigned char>(x + 1) : 3;
}

// NeedsEscape, EscapeMarks and EscapeCode are quick forms of the set: checked against it here,
// for every byte value, as the file compiles.
constexpr bool FormsFollowTheSet()
{
    for (int v = 0; v < 256; v++) {
        const unsigned char x = static_cast<unsigned char>(v);
        int place = -1;
        for (int i = 0; i < kEscapedCount; i++)
            if (kEscaped[i] == x)
                place = i;
        if (NeedsEscape(x) != (place >= 0) || EscapeMarks(kEachByte * x) != (place >= 0 ? kHighBits : 0))
            return false;
        if (place >= 0 && EscapeCode(x) != place + 1)
            return false;
    }
    return true;
}
static_assert(FormsFollowTheSet(), "the escape tests and codes differ from the escape set");

// Each byte plus (minus) its counterpart modulo 256, without carries between bytes.
uint64_t AddBytes(uint64_t a, uint64_t b)
{
    return ((a & ~kHighBits) + (b & ~kHighBits)) ^ ((a ^ b) & kHighBits);
}

uint64_t SubtractBytes(uint64_t a, uint64_t b)
{
    return ((a | kHighBits) - (b & ~kHighBits)) ^ ((a ^ ~b) & kHighBits);
}

// Writes the code of one offset byte value at out[j] and answers the next position.
int PutCode(unsigned char x, unsigned char* out, int j)
{
    if (NeedsEscape(x)) {
        out[j++] = kEscape;
        out[j++] = EscapeCode(x);
    } else {
        out[j++] = x;
    }
    return j;
}

// From this many bytes on, eight count tables filled in turn pay for clearing and adding them:
// a run of one value then no longer waits on the same counter for every byte.
constexpr int kSplitCountFrom = 2048;

// Adds the number of bytes of each value to count.
void CountByteValues(const unsigned char* in, int n, uint32_t (&count)[256])
{
    if (n < kSplitCountFrom) {
        for (int i = 0; i < n; i++)
            count[in[i]]++;
        return;
    }
    uint32_t part[8][256] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t w = LoadWord(in + i);
        part[0][w & 0xff]++;
        part[1][(w >> 8) & 0xff]++;
        part[2][(w >> 16) & 0xff]++;
        part[3][(w >> 24) & 0xff]++;
        part[4][(w >> 32) & 0xff]++;
        part[5][(w >> 40) & 0xff]++;
        part[6][(w >> 48) & 0xff]++;
        part[7][w >> 56]++;
    }
    for (; i < n; i++)
        part[0][in[i]]++;
    for (int v = 0; v < 256; v++)
        for (int b = 0; b < 8; b++)
            count[v] += part[b][v];
}

// The offset that needs the fewest escape pairs; the smallest among equals. The offset byte stands
// in the text as it is, so it is never the terminator or the quote.
int ChooseOffset(const unsigned char* in, int n)
{
    uint32_t cnt[256] = {};
    CountByteValues(in, n, cnt);
    uint32_t nBest = static_cast<uint32_t>(n);
    int e = 1;
    for (int c = 1; c < 256; c++) {
        if (c == kQuote)
            continue;
        // The input bytes that offset c turns into members of the set.
        const uint32_t nSum =
            cnt[(c + kEscaped[0]) & 0xff] + cnt[(c + kEscaped[1]) & 0xff] + cnt[(c + kEscaped[2]) & 0xff];
        if (nSum < nBest) {
            nBest = nSum;
            e = c;
            if (nSum == 0)
                break;
        }
    }
    return e;
}

constexpr int kBlock = 16;

// The sixteen input bytes minus the offset into x, and 0x80 in marks where one needs an escape.
// A loop of fixed length over plain bytes, so the compiler makes vector instructions of it.
void OffsetBlock(const unsigned char* in, unsigned char e, unsigned char (&x)[kBlock], unsigned char (&marks)[kBlock])
{
    for (int k = 0; k < kBlock; k++) {
        const unsigned char v = static_cast<unsigned char>(in[k] - e);
        x[k] = v;
        marks[k] = NeedsEscape(v) ? 0x80 : 0;
    }
}

// Writes the code of eight offset bytes with their escape marks at out[j] and answers the next
// position. The code goes out in whole words, each written from the first byte not yet written
// (shifting x right drops its first bytes: little-endian); the last may reach up to ten bytes
// past the code's end, which the code of the input that follows writes over.
int PutWordCode(uint64_t x, uint64_t escapes, unsigned char* out, int j)
{
    if (escapes & (escapes - 1)) {
        int from = 0;  // bytes of x written
        for (; escapes; escapes &= escapes - 1) {
            const int k = util::LowestMarkedByte(escapes);
            StoreWord(out + j, x >> (8 * from));
            j += k - from;
            out[j++] = kEscape;
            out[j++] = EscapeCode(static_cast<unsigned char>(x >> (8 * k)));
            from = k + 1;
        }
        if (from < 8) {
            StoreWord(out + j, x >> (8 * from));
            j += 8 - from;
        }
        return j;
    }
    // At most one escape, without a branch: none (k = 8) puts its pair just past the eight bytes.
    const int one = escapes != 0;
    const int k = util::LowestMarkedByte(escapes);
    const uint64_t fromK = x >> (8 * (k & 7));
    StoreWord(out + j, x);
    out[j + k] = kEscape;
    out[j + k + 1] = EscapeCode(static_cast<unsigned char>(fromK));
    StoreWord(out + j + k + 2, fromK >> 8);
    return j + 8 + one;
}

}  // namespace

int encodeBinary(const unsigned char* in, int n, unsigned char* out)
{
    if (n <= 0) {
        out[0] = 'x';
        out[1] = 0;
        return 1;
    }

    const unsigned char e = static_cast<unsigned char>(ChooseOffset(in, n));
    int j = 0;
    out[j++] = e;
    int i = 0;
    const uint64_t offsets = kEachByte * e;
    // Sixteen input bytes at a time while sixteen more follow them (see PutWordCode).
    for (; i + 2 * kBlock <= n; i += kBlock) {
        unsigned char x[kBlock], marks[kBlock];
        OffsetBlock(in + i, e, x, marks);
        if (!(LoadWord(marks) | LoadWord(marks + 8))) {
            std::memcpy(out + j, x, kBlock);
            j += kBlock;
            continue;
        }
        // The words again from the input: read back from the block, they would wait for its store.
        const uint64_t low = SubtractBytes(LoadWord(in + i), offsets);
        const uint64_t high = SubtractBytes(LoadWord(in + i + 8), offsets);
        j = PutWordCode(low, EscapeMarks(low), out, j);
        j = PutWordCode(high, EscapeMarks(high), out, j);
    }
    for (; i < n; i++)
        j = PutCode(static_cast<unsigned char>(in[i] - e), out, j);
    out[j] = 0;
    return j;
}

int decodeBinary(const unsigned char* in, unsigned char* out)
{
    // Nothing but the terminator: no offset byte, so no bytes (the encoder never writes it).
    if (in[0] == 0)
        return 0;

    const unsigned char e = in[0];
    const uint64_t offsets = kEachByte * e;
    const unsigned char* p = in + 1;
    unsigned char* o = out;
    for (;;) {
        // Aligned words without a terminator or an escape decode whole. An aligned word never
        // straddles a page, so the word that holds the terminator can be read like any other;
        // its bytes past the terminator are never used. In place, a word is read before the
        // word it decodes to is written over it.
        if ((reinterpret_cast<uintptr_t>(p) & 7) == 0) {
            uint64_t w;
            while (!BelowTwo(w = LoadWord(p))) {
                StoreWord(o, AddBytes(w, offsets));
                p += 8;
                o += 8;
            }
        }
        unsigned char c = *p++;
        if (c == kTerminator)
            return static_cast<int>(o - out);
        if (c == kEscape) {
            const unsigned char place = static_cast<unsigned char>(*p++ - 1);
            if (place >= kEscapedCount)
                return -1;  // the terminator included
            c = kEscaped[place];
        }
        *o++ = static_cast<unsigned char>(c + e);
    }
}
