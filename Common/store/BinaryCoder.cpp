#include "BinaryCoder.h"

namespace {

constexpr unsigned char kEscape = 0x01;
constexpr unsigned char kQuote = 39;

}  // namespace

int encodeBinary(const unsigned char* in, int n, unsigned char* out)
{
    if (n <= 0) {
        out[0] = 'x';
        out[1] = 0;
        return 1;
    }

    int cnt[256] = {};
    for (int i = 0; i < n; i++)
        cnt[in[i]]++;

    // The offset that needs the fewest escape pairs; the smallest among equals.
    int nBest = n;
    int e = 1;
    for (int c = 1; c < 256; c++) {
        if (c == kQuote)
            continue;
        int nSum = cnt[c] + cnt[(c + 1) & 0xff] + cnt[(c + kQuote) & 0xff];
        if (nSum < nBest) {
            nBest = nSum;
            e = c;
            if (nSum == 0)
                break;
        }
    }

    int j = 0;
    out[j++] = static_cast<unsigned char>(e);
    for (int i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(in[i] - e);
        if (x == 0 || x == 1 || x == kQuote) {
            out[j++] = kEscape;
            out[j++] = x == 0 ? 1 : x == 1 ? 2 : 3;
        } else {
            out[j++] = x;
        }
    }
    out[j] = 0;
    return j;
}

int decodeBinary(const unsigned char* in, unsigned char* out)
{
    // Nothing but the terminator: no offset byte, so no bytes (the encoder never writes it).
    if (in[0] == 0)
        return 0;

    int e = in[0];
    int i = 1;
    int j = 0;
    int c;
    while ((c = in[i++]) != 0) {
        if (c == kEscape) {
            switch (in[i++]) {
            case 1: c = 0; break;
            case 2: c = 1; break;
            case 3: c = kQuote; break;
            default: return -1;  // the terminator included: never read past it
            }
        }
        out[j++] = static_cast<unsigned char>(c + e);
    }
    return j;
}
