// The word-at-a-time searches behind the format's literal runs and the suffix's base name.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TextScan.h"

using quillet::logbook::BaseNameOf;
using quillet::logbook::SpanBefore;

namespace {

size_t PlainSpan(const char* text, char stop)
{
    size_t n = 0;
    while (text[n] && text[n] != stop)
        ++n;
    return n;
}

const char* PlainBaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

// Texts of every length up to 40 from patterns that put stops, separators and bytes above 0x7f
// at every position of a word, and each separator or stop just below the byte that differs
// from it in the lowest bit ("/." and "\\]"), which a looser search would take for another.
std::string Pattern(size_t length, size_t shift)
{
    static const char* const kAlphabets[] = {"ab/.%c\\\xb5\x80z9/%\xff.d", "/.\\]%$x\x01"};
    const char* alphabet = kAlphabets[shift % 2];
    const size_t size = strlen(alphabet);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += alphabet[(i * (shift % 4 < 2 ? 1 : 7) + shift) % size];
    return text;
}

}  // namespace

TEST(TextScan, AgreesWithAPlainScanAtEveryAlignmentAndLength)
{
    alignas(8) char buffer[128];
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 40; ++length) {
            for (size_t shift = 0; shift < 16; ++shift) {
                const std::string text = Pattern(length, shift);
                for (size_t i = 0; i < sizeof buffer; ++i)  // stops and separators past the NUL too
                    buffer[i] = "%/\\"[i % 3];
                memcpy(buffer + offset, text.c_str(), text.size() + 1);
                const char* at = buffer + offset;
                for (char stop : {'%', '/', '\0', 'z'})
                    ASSERT_EQ(SpanBefore(at, stop), PlainSpan(at, stop)) << text << " stop " << int(stop);
                const char* end = nullptr;
                ASSERT_EQ(BaseNameOf(at, end), PlainBaseName(at)) << text;
                ASSERT_EQ(end, at + length) << text;
            }
        }
    }
}

TEST(TextScan, ReadsNothingPastTheTextsPage)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    char* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    // Texts whose NUL is one of the last bytes before the page that cannot be read.
    for (size_t length = 0; length < 24; ++length) {
        char* text = pages + page - 1 - length;
        memset(text, 'q', length);
        text[length] = '\0';
        EXPECT_EQ(SpanBefore(text, '%'), length);
        const char* end = nullptr;
        EXPECT_EQ(BaseNameOf(text, end), text);
        EXPECT_EQ(end, text + length);
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}
