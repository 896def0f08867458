// Joining a domain and a user name into "domain\user".
#include <windows.h>
#include <gtest/gtest.h>

#include "DomainUser.h"
#include "MemoryWatch.h"

namespace {

TEST(JoinDomainUser, JoinsWithOneBackslashInAHeapTextOfExactlyItsSize)
{
    struct Case {
        const wchar_t *domain, *user, *joined;
    } cases[] = {{L"PC", L"bob", L"PC\\bob"}, {L"", L"bob", L"\\bob"}, {L"PC", L"", L"PC\\"}};
    for (const Case& c : cases) {
        PWSTR out = nullptr;
        ASSERT_EQ(JoinDomainUser(c.domain, c.user, &out), S_OK);
        EXPECT_STREQ(out, c.joined);
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, out), (wcslen(c.joined) + 1) * sizeof(wchar_t));
        HeapFree(GetProcessHeap(), 0, out);
    }
}

TEST(JoinDomainUser, NullTextsAndNoMemoryLeaveTheOutUntouched)
{
    PWSTR sentinel = const_cast<PWSTR>(L"untouched");
    PWSTR out = sentinel;
    EXPECT_EQ(JoinDomainUser(nullptr, L"bob", &out), E_INVALIDARG);
    EXPECT_EQ(JoinDomainUser(L"PC", nullptr, &out), E_INVALIDARG);
    memwatch::FailAllocation fail(memwatch::Allocator::HeapAlloc);
    EXPECT_EQ(JoinDomainUser(L"PC", L"bob", &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, sentinel);
}

}  // namespace
