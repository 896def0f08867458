#include "TextHelpers.h"
#include "Utf8Detect.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

TEST(TextHelpers, IntToStringIsPlainSignedDecimalOverTheWholeRange)
{
    struct Case { int in; const char* out; } cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {1000, "1000"},
        {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToString(c.in), c.out) << c.in;
}

TEST(TextHelpers, SplitStringAppendsNonEmptyPieces)
{
    using V = std::vector<std::string>;
    struct Case { std::string text, delimiters; V out; } cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {"a;b,c", ";,", {"a", "b", "c"}},   // a set of bytes, not one delimiter string
        {"a;,b", ",;", {"a", "b"}},
        {",a", ",", {"a"}},
        {"abc", "", {"abc"}},
        {"", ",", {}},
        {",,,", ",", {}},
    };
    for (const auto& c : cases) {
        V pieces;
        SplitString(c.text, c.delimiters, pieces);
        EXPECT_EQ(pieces, c.out) << '"' << c.text << "\" by \"" << c.delimiters << '"';
    }

    V pieces{"kept"};
    SplitString("x y", " ", pieces);
    EXPECT_EQ(pieces, (V{"kept", "x", "y"}));
}

TEST(TextHelpers, IsUtf8TextTellsUtf8FromGbkAndTakesAsciiAsUtf8)
{
    struct Case { const char* text; int result; } cases[] = {
        {"\xE4\xB8\xAD\xE6\x96\x87", 1},   // 中文 in UTF-8
        {"\xD6\xD0\xCE\xC4", 0},           // 中文 in GBK
        {"\xC3\xA9", 0},                   // two-byte sequences alone read as GBK
        {"\xE4\xB8\xAD\xC3\xA9", 1},       // ... unless a three-byte one came first
        {"\xC3\xA9\xE4\xB8\xAD", 0},
        {"\xE4\xB8", 1},                   // cut short
        {"\xB0\xA1", 0},                   // 啊 in GBK
        {"\x80\x41", 0},
        {"plain ASCII text", 1},
        {"", 1},
        {nullptr, 1},
        {"\xE4\x41", 0},                   // a UTF-8 lead without its continuation
        {"\xC3\x30", 1},                   // suspected GBK pair broken by a non-trail byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUtf8Text(c.text), c.result) << (c.text ? c.text : "(null)");
}

TEST(TextHelpers, EnsureUtf8ConvertsGbkAndKeepsUtf8AsItIs)
{
    EXPECT_EQ(EnsureUtf8("\xD6\xD0"), "\xE4\xB8\xAD");                       // GBK converted
    EXPECT_EQ(EnsureUtf8("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87");  // kept
    EXPECT_EQ(EnsureUtf8("abc"), "abc");
    EXPECT_EQ(EnsureUtf8(""), "");
}

TEST(TextHelpers, EqualsAsciiNoCaseFoldsOnlyAsciiLetters)
{
    struct Case { const wchar_t* a; const wchar_t* b; bool equal; } cases[] = {
        {L"DefaultUser", L"defaultuser", true},
        {L"NETUSER", L"netuser", true},
        {L"", L"", true},
        {L"netuser", L"netuser ", false},
        {L"abc", L"abd", false},
        {L"[@", L"{`", false},              // one bit apart like letters of two cases
        {L"\u00C4", L"\u00E4", false},      // Ä and ä: not ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsAsciiNoCase(c.a, c.b), c.equal) << c.a << L" / " << c.b;
        EXPECT_EQ(EqualsAsciiNoCase(c.b, c.a), c.equal) << c.b << L" / " << c.a;
    }
    EXPECT_FALSE(EqualsAsciiNoCase(std::wstring(L"ab\0c", 4), L"ab")) << "an inner NUL is a character";
}
