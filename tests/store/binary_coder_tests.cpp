// The stored text coding of byte strings, and the coder object that switches forms.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryCoder.h"
#include "GuardedBytes.h"
#include "SqlBinary.h"
#include "SqlExpect.h"

namespace {

using Bytes = std::string;

Bytes Encode(const Bytes& raw)
{
    std::vector<unsigned char> out(encodedCapacity(raw.size()));
    int n = encodeBinary(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()), out.data());
    EXPECT_EQ(out[n], 0);
    return Bytes(reinterpret_cast<const char*>(out.data()), n);
}

// Decodes text (without its zero); nullopt-like: returns false on a malformed text.
bool Decode(const Bytes& text, Bytes& raw)
{
    std::vector<unsigned char> in(text.begin(), text.end());
    in.push_back(0);
    std::vector<unsigned char> out(in.size());
    int n = decodeBinary(in.data(), out.data());
    if (n < 0)
        return false;
    raw.assign(reinterpret_cast<const char*>(out.data()), n);
    return true;
}

Bytes AllByteValues()
{
    Bytes all;
    for (int b = 0; b < 256; b++)
        all += static_cast<char>(b);
    return all;
}

uint64_t Fnv1a(const Bytes& text)
{
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

Bytes RandomBytes(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes raw;
    for (int i = 0; i < n; i++)
        raw += static_cast<char>(rng() & 0xff);
    return raw;
}

Bytes FewValues(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes raw;
    for (int i = 0; i < n; i++)
        raw += static_cast<char>(0x26 + rng() % 4);
    return raw;
}

Bytes Cycling(int rounds)
{
    Bytes raw;
    for (int r = 0; r < rounds; r++)
        raw += AllByteValues();
    return raw;
}

// Every value equally often, the three that offset 1 escapes side by side: several escapes a word.
Bytes AdjacentEscapes(int rounds)
{
    Bytes raw;
    for (int r = 0; r < rounds; r++) {
        raw += "\x01\x02\x28";
        for (int v = 0; v < 256; v++)
            if (v != 1 && v != 2 && v != 40)
                raw += static_cast<char>(v);
    }
    return raw;
}

// Every value once and once more, except 5, 6, 44, 7, 8 and 46: the offsets 5 and 7 cost three
// escapes each, every other offset more.
Bytes TiedOffsets()
{
    Bytes raw = AllByteValues();
    for (int v = 0; v < 256; v++)
        if (v != 5 && v != 6 && v != 44 && v != 7 && v != 8 && v != 46)
            raw += static_cast<char>(v);
    return raw;
}

// Every value twice, except 39, 40 and 78: the offset 39 alone would cost only three escapes.
Bytes QuoteWouldBeBest()
{
    Bytes raw;
    for (int v = 0; v < 256; v++) {
        raw += static_cast<char>(v);
        if (v != 39 && v != 40 && v != 78)
            raw += static_cast<char>(v);
    }
    return raw;
}

// The coded texts of the first 0 to 100 bytes of one input, one after the other.
Bytes CodedPrefixes()
{
    const Bytes raw = RandomBytes(200, 99);
    Bytes all;
    for (size_t n = 0; n <= 100; n++)
        all += Encode(raw.substr(0, n));
    return all;
}

const char* kCannotDecode = "SQLDB_ERROR[1000]: Cannot decode binary";
const char* kNoMemory = "SQLDB_ERROR[1000]: Cannot allocate memory";

}  // namespace

TEST(BinaryCoder, EncodesAsTheStoredFormatHasIt)
{
    Bytes all = AllByteValues();
    Bytes allEncoded = "\x01";
    for (int b = 0; b < 256; b++) {
        unsigned char x = static_cast<unsigned char>(b - 1);
        allEncoded += x == 0 ? Bytes("\x01\x01") : x == 1 ? Bytes("\x01\x02") : x == 39 ? Bytes("\x01\x03")
                                                                                         : Bytes(1, char(x));
    }
    const struct {
        Bytes raw;
        Bytes text;
    } cases[] = {
        {"", "x"},
        {"abc", "\x01\x60\x61\x62"},
        {Bytes(5, '\0'), "\x01\xff\xff\xff\xff\xff"},
        // offset 1 would escape all three, offset 2 the byte 2: offset 3 escapes none
        {"\x01\x02\x28", "\x03\xfe\xff\x25"},
        // every offset costs three escapes: the smallest is kept
        {all, allEncoded},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.raw), c.text) << testing::PrintToString(c.raw);
        Bytes raw;
        ASSERT_TRUE(Decode(c.text, raw));
        EXPECT_EQ(raw, c.raw);
    }
    EXPECT_EQ(allEncoded.size(), 260u);
}

// Stored databases hold these texts: every byte of them is fixed. The digests were taken from the
// coder's first version, long inputs included, so that no faster coding may change a byte.
TEST(BinaryCoder, CodedTextsStayByteForByteAsStored)
{
    const struct {
        const char* what;
        Bytes raw;
        size_t length;
        int offset;
        uint64_t digest;
    } cases[] = {
        {"70000 random bytes", RandomBytes(70000, 20240611), 70716, 93, 0x22dc5dbd02a89404ULL},
        {"5000 bytes of four values", FewValues(5000, 7), 5001, 3, 0xc9b52d6f3c18f34eULL},
        {"all values 40 times: ties", Cycling(40), 10361, 1, 0x0876e00844ba784eULL},
        {"escapes side by side", AdjacentEscapes(16), 4145, 1, 0xdb29fdabc7e79ad6ULL},
        {"3000 zeros", Bytes(3000, '\0'), 3001, 1, 0x846ab8100e5209eeULL},
        {"offsets 5 and 7 tied", TiedOffsets(), 510, 5, 0x86b49cfd50b5a0d1ULL},
        {"offset 39 never taken", QuoteWouldBeBest(), 515, 1, 0xc7db940f52d1a60dULL},
    };
    for (const auto& c : cases) {
        const Bytes text = Encode(c.raw);
        EXPECT_EQ(text.size(), c.length) << c.what;
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c.offset) << c.what;
        EXPECT_EQ(Fnv1a(text), c.digest) << c.what;
        Bytes back;
        ASSERT_TRUE(Decode(text, back)) << c.what;
        EXPECT_EQ(back, c.raw) << c.what;
    }
    const Bytes prefixes = CodedPrefixes();
    EXPECT_EQ(prefixes.size(), 5151u);
    EXPECT_EQ(Fnv1a(prefixes), 0x251197c124729b19ULL);
}

// An escape byte followed by anything but 1, 2 or 3 (the terminator too) spoils the text,
// wherever it stands.
TEST(BinaryCoder, DecodingRefusesEveryBrokenEscapeWherever)
{
    for (int d = 0; d < 256; d++) {
        if (d >= 1 && d <= 3)
            continue;
        for (int plain = 0; plain < 24; plain++) {
            Bytes text = "\x05" + Bytes(plain, '\x61') + "\x01";
            if (d != 0)
                text += static_cast<char>(d) + Bytes("\x62\x63");
            Bytes raw = "untouched";
            EXPECT_FALSE(Decode(text, raw)) << d << " after " << plain << " plain bytes";
        }
    }
}

// Decoding reads words, but never one that reaches into a page past the terminator, and writes
// nothing past the decoded bytes; encoding stays within its input and the text's own bytes.
TEST(BinaryCoder, CodingTouchesNoByteBeyondItsBuffers)
{
    fuzz::GuardedBytes input(8192), output(8192);
    const Bytes pattern = Cycling(2) + AdjacentEscapes(2) + RandomBytes(1500, 5);
    for (size_t n = 0; n <= 2100; n += n < 80 ? 1 : 97) {
        const Bytes raw = pattern.substr(0, n);
        const Bytes text = Encode(raw);

        unsigned char* in = input.Place(n);
        raw.copy(reinterpret_cast<char*>(in), n);
        unsigned char* out = output.Place(text.size() + 1);
        ASSERT_EQ(encodeBinary(in, static_cast<int>(n), out), static_cast<int>(text.size())) << n;
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(out), text.size() + 1), text + '\0') << n;

        unsigned char* coded = input.Place(text.size() + 1);
        std::copy(text.begin(), text.end(), coded);
        coded[text.size()] = 0;
        unsigned char* back = output.Place(n);
        ASSERT_EQ(decodeBinary(coded, back), static_cast<int>(n)) << n;
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(back), n), raw) << n;
        ASSERT_EQ(decodeBinary(coded, coded), static_cast<int>(n)) << n;
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(coded), n), raw) << n;
    }
}

TEST(BinaryCoder, DecodingRefusesABrokenEscapeAndTakesAnEmptyTextAsNoBytes)
{
    Bytes raw = "untouched";
    for (Bytes broken : {Bytes("\x05\x01"), Bytes("\x05\x61\x01\x04\x61"), Bytes("\x05\x01\xff")})
        EXPECT_FALSE(Decode(broken, raw)) << testing::PrintToString(broken);
    ASSERT_TRUE(Decode("", raw));
    EXPECT_EQ(raw, "");
    ASSERT_TRUE(Decode("\x07", raw));  // an offset byte and nothing after it
    EXPECT_EQ(raw, "");
}

TEST(BinaryCoder, RoundTripsRandomByteStringsWithinTheLengthBound)
{
    std::mt19937 rng(20240607);
    for (int round = 0; round < 3000; round++) {
        int n = round < 1000 ? round % 300 : static_cast<int>(rng() % 5000);
        int nAlphabet = 1 + static_cast<int>(rng() % 256);  // few distinct values force escapes
        int nBase = static_cast<int>(rng() % 256);
        Bytes raw;
        for (int i = 0; i < n; i++)
            raw += static_cast<char>((nBase + rng() % nAlphabet) & 0xff);

        Bytes text = Encode(raw);
        ASSERT_LE(text.size(), static_cast<size_t>(n + 3 * n / 254 + 1)) << round;
        ASSERT_EQ(text.find('\0'), Bytes::npos) << round;
        ASSERT_EQ(text.find('\''), Bytes::npos) << round;
        Bytes back;
        ASSERT_TRUE(Decode(text, back)) << round;
        ASSERT_EQ(back, raw) << round;

        SqlBinary coder;
        coder.setBinary(reinterpret_cast<const unsigned char*>(raw.data()), n);
        ASSERT_EQ(Bytes(reinterpret_cast<const char*>(coder.getEncoded())), text) << round;
        coder.setEncoded(reinterpret_cast<const unsigned char*>(text.c_str()));
        ASSERT_EQ(coder.getBinaryLength(), n) << round;
        ASSERT_EQ(Bytes(reinterpret_cast<const char*>(coder.getBinary()), n), raw) << round;
    }
}

TEST(SqlBinary, SwitchesBetweenRawAndEncodedForms)
{
    const unsigned char raw[] = {'a', 0, 39, 'b'};
    SqlBinary coder;
    coder.setBinary(raw, 4);
    Bytes first(reinterpret_cast<const char*>(coder.getEncoded()));
    Bytes second(reinterpret_cast<const char*>(coder.getEncoded()));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, Encode(Bytes(reinterpret_cast<const char*>(raw), 4)));
    EXPECT_EQ(coder.getBinaryLength(), 4);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(coder.getBinary()), 4), Bytes("a\0'b", 4));

    const unsigned char text[] = "\x05\x62\x63";
    coder.setEncoded(text);
    EXPECT_STREQ(reinterpret_cast<const char*>(coder.getEncoded()), "\x05\x62\x63");
    EXPECT_EQ(coder.getBinaryLength(), 2);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(coder.getBinary()), 2), "gh");
}

TEST(SqlBinary, EmptyValuesEncodeAsX)
{
    SqlBinary coder;
    EXPECT_STREQ(reinterpret_cast<const char*>(coder.getEncoded()), "x");  // a coder that holds nothing

    unsigned char* pBuf = coder.allocBuffer(0);
    ASSERT_NE(pBuf, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(coder.getEncoded()), "x");

    coder.setBinary(nullptr, -3);  // a negative count is no bytes
    EXPECT_STREQ(reinterpret_cast<const char*>(coder.getEncoded()), "x");
    EXPECT_EQ(coder.getBinaryLength(), 0);

    for (const unsigned char* pText : {reinterpret_cast<const unsigned char*>("x"),
                                       reinterpret_cast<const unsigned char*>(""), static_cast<const unsigned char*>(nullptr)}) {
        coder.setEncoded(pText);
        EXPECT_EQ(coder.getBinaryLength(), 0);
    }
}

TEST(SqlBinary, AMalformedTextCannotBeDecoded)
{
    SqlBinary coder;
    for (const char* szText : {"\x05\x01", "\x05\x01\x04"}) {
        coder.setEncoded(reinterpret_cast<const unsigned char*>(szText));
        EXPECT_SQL_THROW(coder.getBinary(), SQLDB_ERROR, kCannotDecode);
        coder.setEncoded(reinterpret_cast<const unsigned char*>(szText));
        EXPECT_SQL_THROW(coder.getBinaryLength(), SQLDB_ERROR, kCannotDecode);
    }
}

// A text written elsewhere may keep a quote unescaped, which decodes fine but is shorter
// than this coder's own text of the same bytes: encoding it again must not overrun.
TEST(SqlBinary, EncodingADecodedForeignTextMakesRoomForTheLongerText)
{
    Bytes foreign = "\x01";
    for (int b = 0; b < 256; b++) {
        unsigned char x = static_cast<unsigned char>(b - 1);
        foreign += x == 0 ? Bytes("\x01\x01") : x == 1 ? Bytes("\x01\x02") : Bytes(1, char(x));
    }
    ASSERT_EQ(foreign.size(), 259u);
    SqlBinary coder;
    coder.setEncoded(reinterpret_cast<const unsigned char*>(foreign.c_str()));
    ASSERT_EQ(coder.getBinaryLength(), 256);
    Bytes own(reinterpret_cast<const char*>(coder.getEncoded()));
    EXPECT_EQ(own, Encode(AllByteValues()));
    EXPECT_EQ(own.size(), 260u);
}

TEST(SqlBinary, ALengthWhoseBufferSizeOverflowsIsRefused)
{
    SqlBinary coder;
    EXPECT_SQL_THROW(coder.allocBuffer(8355968), SQLDB_ERROR, kNoMemory);
    EXPECT_SQL_THROW(coder.setBinary(nullptr, 0x7fffffff), SQLDB_ERROR, kNoMemory);
    EXPECT_EQ(coder.getBinaryLength(), 0);  // holds nothing after the failure
    ASSERT_NE(coder.allocBuffer(8355967), nullptr);
}
