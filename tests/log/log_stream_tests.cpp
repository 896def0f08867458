// The fixed-buffer writer behind every header, suffix and writer line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LogStream.h"

using quillet::logbook::LogStream;

namespace {

// Runs write on a stream that is told it has room bytes, inside a larger buffer filled with '#',
// and returns the first length() bytes. Keep room below 256, so that the byte after the text still
// lies in the buffer, and keep '#' out of the written texts.
std::string Written(int room, void (*write)(LogStream&))
{
    char buffer[256];
    memset(buffer, '#', sizeof buffer);
    LogStream stream(buffer, room);
    write(stream);
    EXPECT_EQ(buffer[stream.length()], '#') << "wrote past its length";
    return std::string(buffer, stream.length());
}

}  // namespace

TEST(LogStream, NumbersInEachBaseAndWidth)
{
    // Width is a minimum filled with zeros: 42 at width 3 gives 042, while 123456 at width 4 keeps
    // its six digits. It is capped at 64, the digits of the largest value in base 2, so width 70
    // gives 63 zeros and a 1.
    struct Case {
        unsigned long long value;
        int width;
        int base;
        std::string text;
    } cases[] = {
        {5, 2, 10, "05"},     {0, 0, 10, "0"},      {7, 0, 10, "7"},       {100, 0, 10, "100"},
        {42, 3, 10, "042"},   {123456, 4, 10, "123456"}, {255, 0, 16, "FF"}, {10, 0, 16, "A"},
        {0, 0, 16, "0"},      {0x1F0, 0, 16, "1F0"}, {255, 0, 8, "377"},   {5, 0, 2, "101"},
        {0, 0, 2, "0"},       {0, 3, 8, "000"},      {18446744073709551615ULL, 0, 10, "18446744073709551615"},
        {18446744073709551615ULL, 0, 2, std::string(64, '1')},
        {1, 70, 10, std::string(63, '0') + "1"},
    };
    for (const Case& c : cases) {
        char buffer[200];
        LogStream stream(buffer, sizeof buffer);
        stream.writeULongLong(c.value, c.width, c.base);
        EXPECT_EQ(std::string(buffer, stream.length()), c.text) << c.value << " w" << c.width << " b" << c.base;
    }
}

TEST(LogStream, NegativeNumbersCarryTheirSign)
{
    char buffer[200];
    LogStream stream(buffer, sizeof buffer);
    // The minimum is spelled as a subtraction because 2147483648 does not fit an int. It has no
    // positive counterpart, so negating it as an int would overflow.
    stream << -42 << " " << static_cast<int32_t>(-2147483647 - 1);
    stream.writeLongLong(-9223372036854775807LL - 1, 0, 10);
    EXPECT_EQ(std::string(buffer, stream.length()), "-42 -2147483648-9223372036854775808");
}

TEST(LogStream, RoomRulesNeverOverrun)
{
    // A number needs more than 64 free bytes; a character more than one.
    EXPECT_EQ(Written(64, [](LogStream& s) { s.writeULongLong(7, 0, 10); }), "");
    EXPECT_EQ(Written(65, [](LogStream& s) { s.writeULongLong(7, 0, 10); }), "7");
    EXPECT_EQ(Written(1, [](LogStream& s) { s.writeChar('x'); }), "");
    EXPECT_EQ(Written(2, [](LogStream& s) { s.writeChar('x'); s.writeChar('y'); }), "x");
    EXPECT_EQ(Written(4, [](LogStream& s) { s.writeString("0123456789", 10); }), "0123");
    // Strings are cut where numbers are dropped whole: "01" leaves two bytes, which take "23".
    EXPECT_EQ(Written(4, [](LogStream& s) { s.writeString("01", 2); s.writeCString("2345"); }), "0123");
    EXPECT_EQ(Written(0, [](LogStream& s) { s << "text" << true; }), "");
    EXPECT_EQ(Written(3, [](LogStream& s) { s.writeULongLong(5, 64, 2); }), "");
    // Unusable bases write nothing rather than reading outside the digit tables.
    EXPECT_EQ(Written(200, [](LogStream& s) { s.writeULongLong(5, 0, 1); s.writeULongLong(5, 0, 17); }), "");
}

TEST(LogStream, ItemsChain)
{
    char buffer[200];
    LogStream stream(buffer, sizeof buffer);
    // Without an overload for const char*, the literals would convert to bool and print as true.
    stream << "id=" << 3 << " key=" << std::string("net") << " on=" << true << " off=" << false;
    EXPECT_EQ(std::string(buffer, stream.length()), "id=3 key=net on=true off=false");
}
