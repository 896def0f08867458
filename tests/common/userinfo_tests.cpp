// Passwords are zeroed where they lay before their memory is given up or reused.
#include <gtest/gtest.h>

#include "SecretWipe.h"
#include "UserInfo.h"

namespace {

// Every character slot of the buffer, the unused capacity included, is zero.
bool AllZero(const wchar_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

TEST(SecretWipe, ZeroesTheWholeCapacityInPlace)
{
    for (size_t length : {3, 40}) {  // in the object's own buffer, and on the heap
        std::wstring text(length, L'x');
        text.reserve(64);
        const wchar_t* p = text.data();
        const size_t capacity = text.capacity();
        WipeString(text);
        EXPECT_TRUE(text.empty());
        ASSERT_EQ(p, text.data()) << "the buffer must be wiped, not replaced";
        EXPECT_TRUE(AllZero(p, capacity + 1));
    }
}

TEST(UserInfoPassword, MovedFromRecordsKeepNoPassword)
{
    for (const wchar_t* pwd : {L"short", L"a password long enough to live on the heap"}) {
        UserInfo source;
        source.strPwd = pwd;
        const wchar_t* p = source.strPwd.data();
        const size_t capacity = source.strPwd.capacity();
        const bool bInline = capacity < 8;

        UserInfo moved(std::move(source));
        EXPECT_EQ(pwd, moved.strPwd);
        // A short password was copied out of the source's own buffer: that copy is zeroed.
        if (bInline) {
            EXPECT_TRUE(AllZero(p, capacity));
        }
        EXPECT_TRUE(source.strPwd.empty());

        UserInfo target;
        target.strPwd = L"old";
        target = std::move(moved);
        EXPECT_EQ(pwd, target.strPwd);
        EXPECT_TRUE(moved.strPwd.empty());
        if (bInline) {
            EXPECT_TRUE(AllZero(moved.strPwd.data(), moved.strPwd.capacity()));
        }
    }
}

TEST(UserInfoPassword, CopiesCarryAllThreeFields)
{
    UserInfo a;
    a.strUserName = L"user";
    a.strPwd = L"pw";
    a.strNetName = L"互联网";
    UserInfo b(a);
    UserInfo c;
    c = b;
    for (const UserInfo* p : {&b, &c}) {
        EXPECT_EQ(L"user", p->strUserName);
        EXPECT_EQ(L"pw", p->strPwd);
        EXPECT_EQ(L"互联网", p->strNetName);
    }
}
