// Formatting, and what reaches the system's debug output: OutputDebugString raises a
// debug-print exception that a vectored handler of the process sees first.
#include "DebugTrace.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DebugTrace, FormatStringGivesExactlyTheFormattedText)
{
    EXPECT_EQ(FormatString("%d", 5), "5");
    EXPECT_EQ(FormatString("%d", 5).size(), 1u);
    EXPECT_EQ(FormatString("%s-%04d|%-3s|%x", "a", 42, "b", 255u), "a-0042|b  |ff");
    EXPECT_EQ(FormatString("%s", ""), "");
    EXPECT_EQ(FormatString("%s", "\xD6\xD0\xCE\xC4"), "\xD6\xD0\xCE\xC4");
    // Long enough to outgrow a modest fixed buffer; the brackets show that neither end is lost.
    const std::string big(20000, 'z');
    EXPECT_EQ(FormatString("<%s>", big.c_str()), "<" + big + ">");
}

TEST(DebugTrace, RejectedFormatGivesEmptyText)
{
    EXPECT_EQ(FormatString(nullptr), "");
}

namespace {

struct Captured {
    std::vector<std::string> narrow;
    std::vector<std::wstring> wide;
};
// A vectored handler gets no context argument, so it reaches the running test's storage through
// this pointer. Null means nothing is recorded.
Captured* g_captured = nullptr;

// Parameter 0 is the length with the terminator, parameter 1 the text. "value 5 of x" arrives as
// 13, and taking 1 off leaves its 12 characters.
LONG CALLBACK CaptureDebugPrint(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    if (g_captured && rec->ExceptionCode == DBG_PRINTEXCEPTION_C && rec->NumberParameters >= 2) {
        g_captured->narrow.emplace_back(reinterpret_cast<const char*>(rec->ExceptionInformation[1]),
                                        rec->ExceptionInformation[0] - 1);
    } else if (g_captured && rec->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C && rec->NumberParameters >= 2) {
        g_captured->wide.emplace_back(reinterpret_cast<const wchar_t*>(rec->ExceptionInformation[1]),
                                      rec->ExceptionInformation[0] - 1);
    }
    // Recording must not swallow the exception: the search goes on, and the system deals with the
    // print as usual.
    return EXCEPTION_CONTINUE_SEARCH;
}

class DebugOutput : public testing::Test {
protected:
    void SetUp() override
    {
        g_captured = &captured_;
        handler_ = AddVectoredExceptionHandler(1, CaptureDebugPrint);
        ASSERT_NE(handler_, nullptr);
    }
    void TearDown() override
    {
        // The handler goes first, then the pointer, the reverse of SetUp, so the handler is not
        // left registered with a pointer to a finished test's storage.
        RemoveVectoredExceptionHandler(handler_);
        g_captured = nullptr;
    }

    // What arrived, in the system code page; a wide print may be passed on as a narrow one.
    std::vector<std::string> Arrived() const
    {
        // Wide prints take precedence, so one that arrived in both forms is not counted twice.
        if (!captured_.wide.empty()) {
            std::vector<std::string> out;
            for (const auto& w : captured_.wide) {
                char buffer[512] = {};
                WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
                out.push_back(buffer);
            }
            return out;
        }
        return captured_.narrow;
    }

    Captured captured_;
    PVOID handler_ = nullptr;
};

}  // namespace

TEST_F(DebugOutput, TraceAHandsOverTheTextAsItIs)
{
    DebugTraceA("value %d of %s", 5, "x");
    // An empty text still counts as a print and arrives as an empty entry; no line end is added to
    // either text.
    DebugTraceA("%s", "");
    EXPECT_EQ(captured_.narrow, (std::vector<std::string>{"value 5 of x", ""}));
}

TEST_F(DebugOutput, TraceWHandsOverTheWideText)
{
    // With the Windows wide formats, %s takes a wide string. In code page 936 the two characters
    // become D6 D0 and CE C4, the bytes expected below.
    DebugTraceW(L"%d %s", 7, L"\x4E2D\x6587");
    EXPECT_EQ(Arrived(), std::vector<std::string>{"7 \xD6\xD0\xCE\xC4"});
    // Checked only if the system raised the wide form; otherwise the narrow comparison above has
    // to do.
    if (!captured_.wide.empty()) {
        EXPECT_EQ(captured_.wide[0], L"7 \x4E2D\x6587");
    }
}

TEST_F(DebugOutput, RejectedFormatSendsNothing)
{
    DebugTraceA(nullptr);
    DebugTraceW(nullptr);
    EXPECT_TRUE(captured_.narrow.empty());
    EXPECT_TRUE(captured_.wide.empty());
}
