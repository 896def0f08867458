// Conversions through the real code-page services; the test prefix runs with code page 936.
#include "TextConv.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";              // 中文 in GBK
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";     // 中文 in UTF-8
const std::wstring kWideZhongWen = L"\x4E2D\x6587";

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

}  // namespace

TEST(TextConversion, RunsUnderGbkCodePage)
{
    ASSERT_EQ(GetACP(), 936u);
}

TEST(TextConversion, AnsiToUtf8)
{
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {std::string("\0ab", 3), std::string("\0ab", 3)},  // nothing converted: input back as given
        {"plain", "plain"},
        {kGbkZhongWen, kUtf8ZhongWen},
        {std::string("ab\0\xD6\xD0", 5), "ab"},            // read up to the first NUL
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(AnsiToUtf8(c.in)), Hex(c.out)) << Hex(c.in);
}

TEST(TextConversion, Utf8ToAnsi)
{
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {std::string("\0ab", 3), ""},
        {kUtf8ZhongWen, kGbkZhongWen},
        {"x\xE0\xB8\x81y", "x?y"},   // U+0E01 is not in GBK: the code page's default character
        {std::string("ab\0\xE4\xB8\xAD", 6), "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Utf8ToAnsi(c.in)), Hex(c.out)) << Hex(c.in);
}

TEST(TextConversion, AnsiAndWide)
{
    EXPECT_EQ(AnsiToWide(nullptr), L"");
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(AnsiToWide(kGbkZhongWen.c_str()), kWideZhongWen);
    EXPECT_EQ(AnsiToWide("a\xD6\xD0z").size(), 3u);

    EXPECT_EQ(WideToAnsi(nullptr), "");
    EXPECT_EQ(WideToAnsi(L""), "");
    EXPECT_EQ(Hex(WideToAnsi(kWideZhongWen.c_str())), Hex(kGbkZhongWen));
    EXPECT_EQ(WideToAnsi(L"a\x0E01z"), "a?z");
    // The result's length is the text's, without a stray terminator inside.
    EXPECT_EQ(WideToAnsi(L"abc").size(), 3u);
}

TEST(TextConversion, Utf8AndWide)
{
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide(kUtf8ZhongWen), kWideZhongWen);
    EXPECT_EQ(StringToWString(kUtf8ZhongWen), kWideZhongWen);
    EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), L"a");

    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(Hex(WideToUtf8(kWideZhongWen.c_str())), Hex(kUtf8ZhongWen));
    EXPECT_EQ(Hex(WStringToUtf8(kWideZhongWen)), Hex(kUtf8ZhongWen));
    EXPECT_EQ(WStringToUtf8(std::wstring(L"a\0b", 3)), "a");
}

TEST(TextConversion, IntoCallersArray)
{
    // Zero capacity asks for the count, terminator included.
    EXPECT_EQ(AnsiToWideBuf(kGbkZhongWen.c_str(), nullptr, 0), 3);
    EXPECT_EQ(WideToAnsiBuf(kWideZhongWen.c_str(), nullptr, 0), 5);

    wchar_t wide[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(AnsiToWideBuf(kGbkZhongWen.c_str(), wide, 3), 3);
    EXPECT_EQ(std::wstring(wide), kWideZhongWen);
    EXPECT_EQ(AnsiToWideBuf(kGbkZhongWen.c_str(), wide, 2), 0);  // too small: the service fails

    char ansi[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(WideToAnsiBuf(kWideZhongWen.c_str(), ansi, 5), 5);
    EXPECT_EQ(Hex(ansi), Hex(kGbkZhongWen));
    EXPECT_EQ(WideToAnsiBuf(kWideZhongWen.c_str(), ansi, 4), 0);
}
