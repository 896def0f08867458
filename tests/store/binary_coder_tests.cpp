// The stored text coding of byte strings, and the coder object that switches forms.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryCoder.h"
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
