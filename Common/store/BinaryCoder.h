// Text coding of byte strings for the table "common_blob": the coded text holds neither a
// zero byte nor a single quote, so it can stand inside an SQL string literal. The coding is
// stored data and must never change.
//
// Format: an offset byte e (1..255, never 39), then per input byte b with x = (b - e) mod 256:
// x itself, or the pair 01 01 for x = 0, 01 02 for x = 1, 01 03 for x = 39. An empty input
// is the text "x".
#pragma once

// Room encodeBinary needs for n input bytes, the terminating zero included: the offset byte, a
// byte per input byte, a second byte per escape pair, and the zero. An input byte needs a pair
// under three offsets only (x = 0, 1 or 39), so over the 254 offsets there are at most 3n pairs,
// and the coder's offset, the one with the fewest, needs at most 3n / 254 of them. The coder
// writes whole words past a code only where the code of later input bytes writes over them, so
// nothing past the text itself is needed.
constexpr long long encodedCapacity(long long n)
{
    return n + (3 * n) / 254 + 2;
}

// Writes the coded text of n bytes and a terminating zero into out (at least
// encodedCapacity(n) bytes, not overlapping in); returns the text's length.
int encodeBinary(const unsigned char* in, int n, unsigned char* out);

// Writes the bytes of the zero-terminated coded text in into out (which may be in itself)
// and returns their number, or -1 when the text is malformed. An empty text gives 0 bytes.
int decodeBinary(const unsigned char* in, unsigned char* out);
