#include "Utf8Detect.h"

#include "TextConv.h"

namespace {

bool IsGbkTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

}  // namespace

// A GBK double-byte character begins with 81..FE, which overlaps UTF-8's lead and
// continuation bytes. Once a three-byte (or longer) UTF-8 sequence has been seen, two-byte
// sequences count as UTF-8 too; before that, a C0..DF pair is taken for GBK.
int IsUtf8Text(const char* text)
{
    if (!text) return 1;

    int expected = 0;        // trailing bytes still expected
    int leadCount = 0;       // UTF-8 lead bytes seen
    bool gbk = false;        // a GBK double-byte character is suspected
    bool leadOrigin = false; // the suspicion began at a byte C0..DF

    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char b = *p;
        if (expected == 0) {
            if (b <= 0x7F) {
                continue;
            } else if (b <= 0xBF) {
                gbk = true;
                expected = 1;
            } else if (b <= 0xDF) {
                if (leadCount > 0) {
                    ++leadCount;
                } else if (!gbk) {
                    gbk = true;
                    leadOrigin = true;
                }
                expected = 1;
            } else if (b <= 0xEF) {
                ++leadCount;
                expected = 2;
            } else if (b <= 0xF7) {
                ++leadCount;
                expected = 3;
            } else if (b == 0xFC || b == 0xFD) {
                ++leadCount;
                expected = 5;
            } else {  // F8..FB, FE, FF
                ++leadCount;
                expected = 4;
            }
            continue;
        }

        if (gbk) {
            if (!leadOrigin && IsGbkTrailByte(b)) return 0;
            --expected;
            if (!IsGbkTrailByte(b)) gbk = false;
        } else {
            if (b < 0x80 || b > 0xBF) return 0;
            if (--expected == 0) leadOrigin = false;
        }
    }
    return gbk ? 0 : 1;
}

std::string EnsureUtf8(const std::string& text)
{
    if (IsUtf8Text(text.c_str()) == 1) return text;
    return AnsiToUtf8(text);
}
