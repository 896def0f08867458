// Decimal digits written two at a time straight into a caller's buffer: the one number writer of
// the stream's decimals and of the system's own formatter.
#pragma once
#include <cstdint>

namespace quillet {
namespace logbook {

// The two digits of each value below 100, "00" to "99".
inline constexpr char kDecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of value, zero-padded to width, from out on; answers the end. The caller has room
// for the longer of width and 20 characters.
inline char* PutDecimal(char* out, unsigned long long value, int32_t width)
{
    int digits = 1;
    for (unsigned long long bound = 10; digits < 20 && value >= bound; bound *= 10)
        ++digits;
    while (width > digits) {
        *out++ = '0';
        --width;
    }
    char* last = out + digits;
    char* at = last;
    while (value >= 100) {
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        at -= 2;
        at[0] = kDecimalPairs[pair];
        at[1] = kDecimalPairs[pair + 1];
    }
    if (value >= 10) {
        at -= 2;
        at[0] = kDecimalPairs[value * 2];
        at[1] = kDecimalPairs[value * 2 + 1];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    return last;
}

}  // namespace logbook
}  // namespace quillet
