// Protecting the typed password before it is packed, with the stand-in credential protection.
#include <windows.h>
#include <wincred.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "CredProtectionStandIn.h"
#include "ImportPointers.h"
#include "MemoryOwners.h"
#include "MemoryWatch.h"
#include "PasswordProtection.h"

namespace {

using memwatch::Allocator;
using standins::ScopedImport;

const wchar_t kPassword[] = L"Tr0ub4dor&3";

std::wstring Protected(const wchar_t* clear)
{
    std::wstring text(clear);
    DWORD cch = 0;
    // The first call has no output buffer and serves to learn the needed count in cch; the second
    // fills a buffer of that size. The + 1 includes the terminator in the input.
    standins::CredProtectW(FALSE, &text[0], static_cast<DWORD>(text.size() + 1), nullptr, &cch, nullptr);
    std::vector<wchar_t> out(cch);
    standins::CredProtectW(FALSE, &text[0], static_cast<DWORD>(text.size() + 1), out.data(), &cch, nullptr);
    return out.data();
}

// What the credential API is asked, and how a planned CredProtectW answers.
struct CredCalls {
    static inline int isProtected, protect;
    static inline bool isProtectedFails;
    // Per call of CredProtectW (query, then fill): the answer, the last error and the count it reports;
    // a call without a plan goes to the stand-in.
    struct Answer {
        // A planned answer is returned as it stands, with nothing written to the output text.
        BOOL ok;
        DWORD error;
        DWORD count;
    };
    static inline std::vector<Answer> plan;

    static BOOL WINAPI IsProtected(LPWSTR text, CRED_PROTECTION_TYPE* type)
    {
        ++isProtected;
        if (isProtectedFails) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return standins::CredIsProtectedW(text, type);
    }
    static BOOL WINAPI Protect(BOOL asSelf, LPWSTR text, DWORD cch, LPWSTR out, DWORD* pcch, CRED_PROTECTION_TYPE* type)
    {
        // The old value of the counter is the index into the plan: the query is call 0 and the
        // fill is call 1.
        size_t call = protect++;
        if (call >= plan.size() || plan[call].count == ~DWORD(0))
            return standins::CredProtectW(asSelf, text, cch, out, pcch, type);
        if (plan[call].count)
            *pcch = plan[call].count;
        // The error is set even when it is ERROR_SUCCESS, which wipes out an older error and makes
        // a failure without a reason possible.
        SetLastError(plan[call].error);
        return plan[call].ok;
    }
};
const DWORD kStandIn = ~DWORD(0);  // count of an Answer that lets the stand-in answer

class Protection : public testing::Test {
protected:
    void SetUp() override
    {
        CredCalls::isProtected = CredCalls::protect = 0;
        CredCalls::isProtectedFails = false;
        CredCalls::plan.clear();
    }
    ScopedImport<decltype(&CredIsProtectedW)> isProtected{__imp_CredIsProtectedW, CredCalls::IsProtected};
    ScopedImport<decltype(&CredProtectW)> protect{__imp_CredProtectW, CredCalls::Protect};
};

TEST_F(Protection, AnEmptyOrNullPasswordGivesAnEmptyStringWithoutAskingForProtection)
{
    for (const wchar_t* password : {static_cast<const wchar_t*>(nullptr), L""}) {
        for (auto cpus : {CPUS_LOGON, CPUS_CREDUI}) {
            // The pointer starts as 1, so the checks below can tell a result that was written from
            // one that was left alone.
            PWSTR out = reinterpret_cast<PWSTR>(1);
            ASSERT_EQ(ProtectPasswordIfNeeded(password, cpus, &out), S_OK);
            CoTaskSecret owner = CoTaskSecret::FromString(out);
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, L"");
        }
    }
    // Both counts stay at zero over all four combinations, so an empty password is settled before
    // the credential API is asked anything.
    EXPECT_EQ(CredCalls::isProtected, 0);
    EXPECT_EQ(CredCalls::protect, 0);
}

// Two different reasons lead to a plain copy: CPUS_CREDUI takes even a clear password as it is,
// while logon and unlock do so because the text is already protected.
TEST_F(Protection, CredUiAndAlreadyProtectedPasswordsComeBackAsPlainCopies)
{
    const std::wstring alreadyProtected = Protected(kPassword);
    struct Case {
        const wchar_t* password;
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
    } cases[] = {
        {kPassword, CPUS_CREDUI},
        {alreadyProtected.c_str(), CPUS_LOGON},
        {alreadyProtected.c_str(), CPUS_UNLOCK_WORKSTATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // The watch looks for the very text passed in, which for the last two cases is the
        // protected form and not the clear password.
        memwatch::Watch watch(c.password);
        PWSTR out = nullptr;
        ASSERT_EQ(ProtectPasswordIfNeeded(c.password, c.cpus, &out), S_OK);
        EXPECT_FALSE(watch.SecretFreed());  // the work copy was zeroed
        // The one live block is the result itself. This has to be checked before an owner takes
        // the result over, since freeing it would change the count.
        EXPECT_EQ(watch.LiveBlocks(), 1u);
        CoTaskSecret owner = CoTaskSecret::FromString(out);
        EXPECT_NE(out, c.password);
        EXPECT_STREQ(out, c.password);
    }
    // Holds although alreadyProtected was made by protecting a password, because Protected goes
    // past the counting function.
    EXPECT_EQ(CredCalls::protect, 0);
}

TEST_F(Protection, OtherPasswordsComeBackProtected)
{
    struct Case {
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
        bool isProtectedFails;  // a failed check counts as not protected
    } cases[] = {{CPUS_LOGON, false}, {CPUS_UNLOCK_WORKSTATION, false}, {CPUS_CHANGE_PASSWORD, false}, {CPUS_LOGON, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CredCalls::isProtectedFails = c.isProtectedFails;
        memwatch::Watch watch(kPassword);
        PWSTR out = nullptr;
        ASSERT_EQ(ProtectPasswordIfNeeded(kPassword, c.cpus, &out), S_OK);
        EXPECT_FALSE(watch.SecretFreed());
        EXPECT_EQ(watch.LiveBlocks(), 1u);
        CoTaskSecret owner = CoTaskSecret::FromString(out);
        EXPECT_STRNE(out, kPassword);
        EXPECT_EQ(out, Protected(kPassword));
        // Starting from CredUnprotected means that a check which leaves the type unwritten makes
        // the last expectation fail.
        CRED_PROTECTION_TYPE type = CredUnprotected;
        EXPECT_TRUE(standins::CredIsProtectedW(out, &type));
        EXPECT_NE(type, CredUnprotected);
    }
}

TEST_F(Protection, FailuresGiveTheirCodeANullOutAndNoPasswordLeftInFreedMemory)
{
    struct Case {
        const char* what;
        std::vector<CredCalls::Answer> plan;
        Allocator failing;
        int nth;  // 0: no allocation fails
        HRESULT hr;
    } cases[] = {
        {"query refused", {{FALSE, ERROR_INVALID_PARAMETER, 0}}, Allocator::CoTaskMemAlloc, 0, E_INVALIDARG},
        {"query names no room", {{FALSE, ERROR_INSUFFICIENT_BUFFER, 0}}, Allocator::CoTaskMemAlloc, 0,
         HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
        {"query succeeds", {{TRUE, ERROR_SUCCESS, 0}}, Allocator::CoTaskMemAlloc, 0, E_FAIL},
        {"protecting refused", {{FALSE, ERROR_INSUFFICIENT_BUFFER, kStandIn}, {FALSE, ERROR_ACCESS_DENIED, 0}},
         Allocator::CoTaskMemAlloc, 0, E_ACCESSDENIED},
        {"protecting fails without an error", {{FALSE, ERROR_INSUFFICIENT_BUFFER, kStandIn}, {FALSE, ERROR_SUCCESS, 0}}, Allocator::CoTaskMemAlloc,
         0, E_FAIL},
        {"no memory for the protected text", {}, Allocator::CoTaskMemAlloc, 1, E_OUTOFMEMORY},
        {"no memory for the first work copy", {}, Allocator::SHStrDupW, 1, E_OUTOFMEMORY},
        {"no memory for the second work copy", {}, Allocator::SHStrDupW, 2, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not once per case. The counter is the index into the
        // plan, so without this reset the second case would start past its first answer.
        CredCalls::protect = 0;
        CredCalls::plan = c.plan;
        memwatch::Watch watch(kPassword);
        memwatch::FailAllocation fail(c.failing, c.nth);
        PWSTR out = reinterpret_cast<PWSTR>(1);
        EXPECT_EQ(ProtectPasswordIfNeeded(kPassword, CPUS_LOGON, &out), c.hr);
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(watch.SecretFreed());
        // After a failure the caller gets null and has nothing to free, so a block still alive
        // here would be a leak.
        EXPECT_EQ(watch.LiveBlocks(), 0u);
    }
}

TEST_F(Protection, APlainCopyThatFailsForWantOfMemoryGivesANullOut)
{
    memwatch::Watch watch(kPassword);
    // Under CPUS_CREDUI the result is the second duplicate made. Failing that one leaves the
    // earlier work copy already filled with the password, so the check on freed memory covers its
    // clean-up.
    memwatch::FailAllocation fail(Allocator::SHStrDupW, 2);
    PWSTR out = reinterpret_cast<PWSTR>(1);
    EXPECT_EQ(ProtectPasswordIfNeeded(kPassword, CPUS_CREDUI, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(watch.SecretFreed());
    EXPECT_EQ(watch.LiveBlocks(), 0u);
}

}  // namespace
