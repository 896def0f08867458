// The bounded formatter behind every line: the same bytes and answer as the runtime's own
// formatter, for the conversions the system's lines use, in every room down to a cut.
#include <windows.h>
#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Seams.h"
#include "SystemFormat.h"

using quillet::logbook::FormatBounded;

namespace {

struct Outcome {
    int answer;
    std::string bytes;  // the whole room, unwritten bytes left as '#'
};

// Formats into a room of `room` bytes inside a larger buffer, so a write past the room shows.
template <typename Format>
Outcome Into(size_t room, Format format)
{
    std::vector<char> buffer(room + 16, '#');
    const int answer = format(buffer.data(), room);
    EXPECT_EQ(std::string(buffer.begin() + room, buffer.end()), std::string(16, '#')) << "wrote past the room";
    return {answer, std::string(buffer.begin(), buffer.begin() + room)};
}

int Ours(char* buffer, size_t room, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int answer = FormatBounded(buffer, room, format, args);
    va_end(args);
    return answer;
}

// The runtime's formatter as the library called it for every line: room - 1 characters at
// most, a NUL always, -1 for a cut.
int Runtime(char* buffer, size_t room, const char* format, ...)
{
    static const _locale_t locale = _create_locale(LC_ALL, "");
    va_list args;
    va_start(args, format);
    buffer[room - 1] = '\0';
    int written = _vsnprintf_l(buffer, room - 1, format, locale, args);
    va_end(args);
    buffer[room - 1] = '\0';
    if (written < 0 || static_cast<size_t>(written) > room - 1)
        return -1;
    buffer[written] = '\0';
    return written;
}

const wchar_t kExtranet[] = L"\x7535\x5b50\x653f\x52a1\x5916\x7f51";  // 电子政务外网
const wchar_t kEmergency[] = L"\x5e94\x6025\x6307\x6325\x7f51";         // 应急指挥网
const char kGbkText[] = "\xb5\xe7\xd7\xd3\xd5\xfe\xce\xf1\xcd\xe2\xcd\xf8";  // 电子政务外网 in GBK

// One case: the same call made through both formatters.
struct Case {
    const char* name;
    Outcome (*run)(size_t room, bool ours);
};

#define FORMAT_CASE(label, ...)                                                                     \
    {                                                                                               \
        label, [](size_t room, bool ours) {                                                         \
            return ours ? Into(room, [](char* b, size_t r) { return Ours(b, r, __VA_ARGS__); })     \
                        : Into(room, [](char* b, size_t r) { return Runtime(b, r, __VA_ARGS__); }); \
        }                                                                                           \
    }

const std::string& Long()
{
    static const std::string text(10000, 'x');
    return text;
}

const Case kCases[] = {
    FORMAT_CASE("plain text", "CMoxProvider::SetUsageScenario"),
    FORMAT_CASE("empty format", ""),
    FORMAT_CASE("numbers", "hr:%d %d %d %d %d", 0, -1, 7, INT_MAX, INT_MIN),
    FORMAT_CASE("percent", "100%% of %d%%", 3),
    FORMAT_CASE("text", "account %s switched to network desktop %d, session ready", "zhangwei", 2),
    FORMAT_CASE("empty texts", "[%s][%ws][%S]", "", L"", L""),
    FORMAT_CASE("GBK bytes as text", "name = %s.", kGbkText),
    FORMAT_CASE("wide ASCII", "GetSerialization username = %S, domain %ws", L"alice", L"WORKSTATION-7"),
    FORMAT_CASE("wide GBK", "add session list, username = %ws, sessionid = %d", kExtranet, 3),
    FORMAT_CASE("wide GBK by %S", "GetUserInfoBySwtType type = %d username = %S", 2, kEmergency),
    FORMAT_CASE("wide mixed", "compare user1 = %ws, curuser = %ws", L"bob", kExtranet),
    FORMAT_CASE("system line", "KillByIni::CProcessMgr::KillProcess result = %d, pname = %ws, lasterr = %d", -2,
                L"vurIduduvuzSuspenWnd.exe", 5),
    FORMAT_CASE("null texts", "%s|%ws|%S|%d", static_cast<const char*>(nullptr),
                static_cast<const wchar_t*>(nullptr), static_cast<const wchar_t*>(nullptr), 1),
    FORMAT_CASE("other conversions", "%lu %5d %-4s| %x %I64d %c %ld", 4000000000ul, 42, "ab", 255, -5ll, 'q', -9l),
    FORMAT_CASE("conversion after wide", "%ws=%u", L"id", 12u),
    FORMAT_CASE("wide char", "%wc%d", L'a', 1),
    FORMAT_CASE("lone percent", "ends in %"),
    FORMAT_CASE("over-long text", "%s tail %d", Long().c_str(), 9),
    FORMAT_CASE("over-long wide", "%ws", std::wstring(9000, L'w').c_str()),
    FORMAT_CASE("over-long GBK wide", "%ws", std::wstring(5000, L'\x7f51').c_str()),
};

}  // namespace

TEST(SystemFormat, GivesTheRuntimesBytesInEveryRoom)
{
    for (const Case& c : kCases) {
        const Outcome full = c.run(20000, false);
        ASSERT_GE(full.answer, 0) << c.name;
        const size_t length = static_cast<size_t>(full.answer);
        // Every room up to just past the full length, so each cut point is met once.
        std::vector<size_t> rooms;
        for (size_t room = 1; room <= length + 2 && room <= 300; ++room)
            rooms.push_back(room);
        for (size_t room : {length / 2, length, length + 1, length + 2, size_t{8150}, size_t{8192}})
            if (room > 0)
                rooms.push_back(room);
        for (size_t room : rooms) {
            const Outcome runtime = c.run(room, false);
            const Outcome ours = c.run(room, true);
            EXPECT_EQ(ours.answer, runtime.answer) << c.name << ", room " << room;
            EXPECT_EQ(ours.bytes, runtime.bytes) << c.name << ", room " << room;
        }
    }
}

TEST(SystemFormat, WideTextComesOutInTheSystemCodePage)
{
    char expected[64] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, kExtranet, -1, expected, sizeof expected, nullptr, nullptr), 1);
    Outcome out = Into(64, [](char* b, size_t r) { return Ours(b, r, "%ws/%S", kExtranet, kExtranet); });
    EXPECT_EQ(out.bytes.substr(0, out.answer), std::string(expected) + "/" + expected);
}

// A wide character without a form in the code page makes the runtime give up on the message
// (at that character on Windows, at its argument under Wine): the message then ends where the
// runtime stopped, and nothing the room held before comes after it.
TEST(SystemFormat, AWideCharacterWithoutAFormInTheCodePageEndsTheMessageThere)
{
    const struct {
        const wchar_t* name;
        const char* convertible;  // the text's bytes before the character
    } cases[] = {
        {L"ab\xD83D\xDE00yz", "ab"},  // a character beyond the basic plane
        {L"\xD800z", ""},              // a lone surrogate
        {L"\x7f51x\xFFFF", "\xcd\xf8x"},
        {L"a\x80z", "a"},  // the first character past ASCII, without a form in code page 936
    };
    for (const bool onWindows : {false, true}) {
        std::optional<seams::WindowsFormatter> windows;
        if (onWindows)
            windows.emplace();
        for (const auto& c : cases) {
            const std::string most = std::string("user ") + c.convertible;
            for (size_t room : {size_t{4}, size_t{6}, size_t{8}, size_t{9}, size_t{12}, size_t{64}, size_t{8192}}) {
                std::vector<char> buffer(room + 16, 'Z');
                const int answer = Ours(buffer.data(), room, "user %ws end %d", c.name, 7);
                const std::string held(buffer.data(), strnlen(buffer.data(), room));
                SCOPED_TRACE(testing::Message() << (onWindows ? "Windows" : "Wine") << ", " << most << ", room " << room);
                EXPECT_EQ(std::string(buffer.begin() + room, buffer.end()), std::string(16, 'Z'));
                if (answer < 0) {
                    // A cut: the room is full of the message's first characters.
                    EXPECT_EQ(held, most.substr(0, room - 1));
                    EXPECT_LE(room - 1, most.size());
                    continue;
                }
                EXPECT_EQ(static_cast<size_t>(answer), held.size());
                EXPECT_EQ(most.compare(0, held.size(), held), 0) << held;
                EXPECT_GE(held.size(), std::min(room - 1, size_t{5}));
                EXPECT_EQ(std::string(buffer.begin() + held.size(), buffer.begin() + room),
                          std::string(room - held.size(), '\0'));
            }
        }
    }
}

// The answer is negative exactly when the message had to be cut: a NUL written by %c, %C or
// %wc is a character like any other, and a message the runtime gave up on at a wide character
// without a form is not cut when it fills the room to its last place.
TEST(SystemFormat, AnswersNegativeExactlyWhenTheTextWasCut)
{
    const struct {
        const char* name;
        size_t room;
        int answer;
        std::string bytes;  // the whole room, unwritten bytes left as '#'
        int (*format)(char*, size_t);
    } cases[] = {
#define CUT_CASE(label, room, answer, bytes, ...) \
    {label, room, answer, std::string(bytes, sizeof(bytes) - 1), [](char* b, size_t r) { return Ours(b, r, __VA_ARGS__); }}
        CUT_CASE("NUL before the cut", 3, -1, "ab\0", "ab%cd", 0),
        CUT_CASE("NUL on the last place before the cut", 4, -1, "ab\0\0", "ab%cd", 0),
        CUT_CASE("NUL inside", 5, 4, "ab\0d\0", "ab%cd", 0),
        CUT_CASE("NUL ending the room", 4, 3, "ab\0\0", "ab%c", 0),
        CUT_CASE("NUL between numbers, cut", 3, -1, "7\0\0", "%d%c%d", 7, 0, 12345),
        CUT_CASE("NUL between numbers", 9, 7, "7\00012345\0\0", "%d%c%d", 7, 0, 12345),
        CUT_CASE("wide NUL by %C, cut", 3, -1, "a\0\0", "a%Cb", 0),
        CUT_CASE("wide NUL by %C", 5, 3, "a\0b\0\0", "a%Cb", 0),
        CUT_CASE("wide NUL by %wc, cut", 3, -1, "a\0\0", "a%wcb", 0),
        CUT_CASE("plain text filling the room", 3, 2, "ab\0", "ab"),
        CUT_CASE("stop past the room", 2, -1, "a\0", "ab%ws", L"\xD800"),
        CUT_CASE("stop filling the room", 3, 2, "ab\0", "ab%ws", L"\xD800"),
        CUT_CASE("stop inside the room", 4, 2, "ab\0\0", "ab%ws", L"\xD800"),
        CUT_CASE("stop at the start", 1, 0, "\0", "%ws", L"\xD800"),
        CUT_CASE("NUL then stop", 8, 2, "\0X\0\0\0\0\0\0", "%cX%ws", 0, L"\xD800"),
        CUT_CASE("NUL then stop filling the room", 3, 2, "\0X\0", "%cX%ws", 0, L"\xD800"),
        CUT_CASE("NUL then stop past the room", 2, -1, "\0\0", "%cX%ws", 0, L"\xD800"),
        CUT_CASE("NUL right before the stop", 4, 1, "\0\0\0\0", "%c%ws", 0, L"\xD800"),
        CUT_CASE("NUL right before the stop, filling the room", 2, 1, "\0\0", "%c%ws", 0, L"\xD800"),
        CUT_CASE("NUL right before the stop, past the room", 1, -1, "\0", "%c%ws", 0, L"\xD800"),
        CUT_CASE("text then stop, cut", 6, -1, "abcde\0", "%c%s%ws", 'a', "bcdef", L"\xD800"),
        CUT_CASE("text then stop, filling the room", 7, 6, "abcdef\0", "%c%s%ws", 'a', "bcdef", L"\xD800"),
        CUT_CASE("text then stop", 9, 6, "abcdef\0\0\0", "%c%s%ws", 'a', "bcdef", L"\xD800"),
#undef CUT_CASE
    };
    for (const bool onWindows : {false, true}) {
        std::optional<seams::WindowsFormatter> windows;
        if (onWindows)
            windows.emplace();
        for (const auto& c : cases) {
            const Outcome out = Into(c.room, c.format);
            EXPECT_EQ(out.answer, c.answer) << c.name << (onWindows ? " on Windows" : " under Wine");
            EXPECT_EQ(out.bytes, c.bytes) << c.name << (onWindows ? " on Windows" : " under Wine");
        }
    }
}
