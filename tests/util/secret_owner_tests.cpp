// The owners of secrets: no block they give back to the heap still holds the secret, and a
// text they move leaves no characters behind in the buffer it leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "SecretBlock.h"
#include "SecretHeapSpy.h"
#include "WipedMap.h"
#include "WipedString.h"

namespace {

// The long texts live on the heap in either character size, the short ones in the string's own
// buffer: at most 7 wide characters fit there.
template <typename Char>
struct Secrets;
template <>
struct Secrets<char> {
    static constexpr const char* kLong = "Owned-Pa55w0rd-of-25-chrs";
    static constexpr const char* kOther = "Other-Pa55w0rd-of-25-chrs";
    static constexpr const char* kHeld = "Held-Pa55w0rd-20-chr";
    static constexpr const char* kShort = "pw-six";
    static constexpr const char* kTiny = "ab";
};
template <>
struct Secrets<wchar_t> {
    static constexpr const wchar_t* kLong = L"Owned-Pa55w0rd-of-25-chrs";
    static constexpr const wchar_t* kOther = L"Other-Pa55w0rd-of-25-chrs";
    static constexpr const wchar_t* kHeld = L"Held-Pa55w0rd-20-chr";
    static constexpr const wchar_t* kShort = L"pw-six";
    static constexpr const wchar_t* kTiny = L"ab";
};

// The spy on this program's heap, watching the long secrets; it is seen to work first.
class HeapWatch {
public:
    HeapWatch()
    {
        for (const wchar_t* text : {Secrets<wchar_t>::kLong, Secrets<wchar_t>::kOther, Secrets<wchar_t>::kHeld})
            spy.Watch(text);
    }
    bool Attach()
    {
        if (!spy.Attach(GetModuleHandleW(nullptr)))
            return false;
        std::free(_strdup(Secrets<char>::kLong));
        return spy.FreedWithText() == 1;
    }
    long Freed() const { return spy.FreedWithText(); }

private:
    testsupport::SecretHeapSpy spy;
};

// Every character slot from the text's end to the end of its capacity is zero: nothing of an
// earlier text is left in the buffer.
template <typename Char>
bool RestIsZero(const std::basic_string<Char>& text)
{
    for (size_t i = text.size(); i <= text.capacity(); ++i)
        if (text.data()[i] != Char())
            return false;
    return true;
}

const char* Width(char)
{
    return "narrow";
}
const char* Width(wchar_t)
{
    return "wide";
}

template <typename Char>
void ExpectNoTextFreed(const HeapWatch& watch)
{
    using S = Secrets<Char>;
    using Text = WipedString<Char>;
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"destroyed", [] { Text text(S::kLong); }},
        {"taken from a string",
         [] {
             std::basic_string<Char> source(S::kLong);
             Text text(std::move(source));
         }},
        {"moved into a new owner",
         [] {
             Text text(S::kLong);
             Text moved(std::move(text));
         }},
        {"assigned over another secret",
         [] {
             Text text(S::kLong);
             Text target(S::kOther);
             target = std::move(text);
             EXPECT_EQ(target.Str(), S::kLong);
         }},
        // The caller's string is too small for the copy and moves to a new block: the old one,
        // with the secret it held, goes back to the heap.
        {"copied into a string holding a shorter secret",
         [] {
             std::basic_string<Char> target(S::kHeld);
             ASSERT_LT(target.capacity(), std::char_traits<Char>::length(S::kLong));
             const Text text(S::kLong);
             text.CopyTo(target);
             EXPECT_EQ(target, S::kLong);
             WipeString(target);
         }},
    };
    for (const auto& c : cases) {
        const long before = watch.Freed();
        c.run();
        EXPECT_EQ(watch.Freed(), before) << Width(Char()) << ", " << c.what;
    }
}

// A short text is copied, not handed over, by a move: the buffer it leaves would keep it.
template <typename Char>
void ExpectMovesLeaveNothingBehind()
{
    using S = Secrets<Char>;
    using Text = WipedString<Char>;
    SCOPED_TRACE(Width(Char()));

    std::basic_string<Char> source(S::kShort);
    Text taken(std::move(source));
    EXPECT_EQ(taken.Str(), S::kShort);
    EXPECT_TRUE(RestIsZero(source)) << "taken from a string";

    Text moved(std::move(taken));
    EXPECT_EQ(moved.Str(), S::kShort);
    EXPECT_TRUE(RestIsZero(taken.Str())) << "moved into a new owner";

    // The shorter text overwrites only the start of the longer one's buffer.
    Text shorter(S::kTiny);
    moved = std::move(shorter);
    EXPECT_EQ(moved.Str(), S::kTiny);
    EXPECT_TRUE(RestIsZero(moved.Str())) << "assigned over: the old text's tail";
    EXPECT_TRUE(RestIsZero(shorter.Str())) << "assigned from";
}

TEST(WipedString, NoBlockGoesBackToTheHeapHoldingTheText)
{
    HeapWatch watch;
    ASSERT_TRUE(watch.Attach());
    ExpectNoTextFreed<char>(watch);
    ExpectNoTextFreed<wchar_t>(watch);
}

TEST(WipedString, AMoveLeavesNoCharactersInTheBufferItLeaves)
{
    ExpectMovesLeaveNothingBehind<char>();
    ExpectMovesLeaveNothingBehind<wchar_t>();
}

TEST(WipedMap, NoValueGoesBackToTheHeapUnzeroed)
{
    HeapWatch watch;
    ASSERT_TRUE(watch.Attach());
    const long before = watch.Freed();
    {
        WipedMap rows;
        rows.Map()["pwd"] = Secrets<char>::kLong;
        rows.Map()["username"] = "user";
        rows.Map()["other"] = Secrets<char>::kOther;
    }
    EXPECT_EQ(watch.Freed(), before);
}

struct CrtFreer {
    void operator()(void* p) const { std::free(p); }
};
using CrtSecret = SecretBlock<CrtFreer>;

CrtSecret Copy(const char* text)
{
    return CrtSecret(_strdup(text), std::strlen(text) + 1);
}

TEST(SecretBlock, NoBlockGoesBackToItsAllocatorUnzeroed)
{
    HeapWatch watch;
    ASSERT_TRUE(watch.Attach());

    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"destroyed", [] { CrtSecret block = Copy(Secrets<char>::kLong); }},
        {"reset",
         [] {
             CrtSecret block = Copy(Secrets<char>::kLong);
             block.Reset();
             EXPECT_EQ(block.Get(), nullptr);
         }},
        {"assigned over",
         [] {
             CrtSecret block = Copy(Secrets<char>::kLong);
             CrtSecret target = Copy(Secrets<char>::kOther);
             target = std::move(block);
             EXPECT_STREQ(static_cast<const char*>(target.Get()), Secrets<char>::kLong);
         }},
        {"a wide string, its terminator included",
         [] { CrtSecret block = CrtSecret::FromString(_wcsdup(Secrets<wchar_t>::kLong)); }},
    };
    for (const auto& c : cases) {
        const long before = watch.Freed();
        c.run();
        EXPECT_EQ(watch.Freed(), before) << c.what;
    }
}

}  // namespace
