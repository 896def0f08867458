// Repacking a credential buffer of a 32-bit caller into the native layout, through the
// stand-in packing functions and under plain Wine.
#include <windows.h>
#include <wincred.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CredPackFlags.h"
#include "CredPackingStandIn.h"
#include "ImportPointers.h"
#include "MemoryWatch.h"
#include "PlatformFunction.h"
#include "WowCredentialRepack.h"

namespace {

using memwatch::Allocator;
using standins::ScopedImport;

const wchar_t kPassword[] = L"hunter2!";

std::vector<BYTE> WowBuffer(const wchar_t* user, const wchar_t* password)
{
    std::wstring u(user), p(password);
    DWORD cb = 0;
    standins::CredPackAuthenticationBufferW(CRED_PACK_WOW_BUFFER, &u[0], &p[0], nullptr, &cb);
    std::vector<BYTE> buffer(cb);
    standins::CredPackAuthenticationBufferW(CRED_PACK_WOW_BUFFER, &u[0], &p[0], buffer.data(), &cb);
    return buffer;
}

// Reads one counted string of the native layout: a 2-byte length in bytes at field and an 8-byte
// offset at field + 8, measured from the start of the buffer. The caller must pass a field whose
// 16 bytes lie within the buffer.
std::wstring NativeString(const BYTE* b, DWORD cb, size_t field)
{
    USHORT length = 0;
    ULONG64 offset = 0;
    // Copying the numbers out spares the code any demand on how the byte buffer is aligned.
    memcpy(&length, b + field, 2);
    memcpy(&offset, b + field + 8, 8);
    // The offset is tested first because the subtraction is unsigned. With cb 100 and offset 120,
    // cb - offset would wrap to a huge number and let any length pass.
    if (offset > cb || length > cb - offset)
        return L"<out of range>";
    return std::wstring(reinterpret_cast<const wchar_t*>(b + offset), length / 2);
}

// The repacked buffer, zeroed and freed with LocalFree.
struct Repacked {
    // 1 and 99 are marks, not results. A failed repack must replace them with null and 0, which
    // the tests check.
    void* p = reinterpret_cast<void*>(1);
    DWORD cb = 99;
    ~Repacked()
    {
        // Neither null nor the mark is an allocation, so both are skipped. The zeroing comes
        // before LocalFree, as the block may not be touched after it.
        if (p && p != reinterpret_cast<void*>(1)) {
            SecureZeroMemory(p, cb);
            LocalFree(p);
        }
    }
};

// Planned failures of the second call of unpacking or packing; everything else goes to the stand-ins.
struct PackCalls {
    static inline int unpacks, packs;
    static inline DWORD failUnpackFill, failPackQuery, failPackFill;  // the error to fail with, 0 for none

    static void Reset() { unpacks = packs = 0, failUnpackFill = failPackQuery = failPackFill = 0; }

    static BOOL WINAPI Unpack(DWORD flags, PVOID buffer, DWORD cb, LPWSTR user, DWORD* cchUser, LPWSTR domain,
                              DWORD* cchDomain, LPWSTR password, DWORD* cchPassword)
    {
        // The count goes up on each call, planned failure or not. Call 1 asks for the sizes and
        // passes through; call 2 is the fill, the one that can be made to fail.
        if (++unpacks == 2 && failUnpackFill) {
            SetLastError(failUnpackFill);
            return FALSE;
        }
        return standins::CredUnPackAuthenticationBufferW(flags, buffer, cb, user, cchUser, domain, cchDomain, password,
                                                         cchPassword);
    }
    static BOOL WINAPI Pack(DWORD flags, LPWSTR user, LPWSTR password, PBYTE packed, DWORD* cb)
    {
        ++packs;
        if (packs == 1 && failPackQuery) {
            SetLastError(failPackQuery);
            return FALSE;
        }
        BOOL ok = standins::CredPackAuthenticationBufferW(flags, user, password, packed, cb);
        if (packs == 2 && failPackFill) {  // fails after it has written the password
            SetLastError(failPackFill);
            return FALSE;
        }
        return ok;
    }
};

class WowRepack : public testing::Test {
protected:
    // The counters and planned errors are static, so what one test sets would otherwise reach the
    // next.
    void SetUp() override { PackCalls::Reset(); }
    ScopedImport<decltype(&CredUnPackAuthenticationBufferW)> unpack{__imp_CredUnPackAuthenticationBufferW,
                                                                    PackCalls::Unpack};
    ScopedImport<decltype(&CredPackAuthenticationBufferW)> pack{__imp_CredPackAuthenticationBufferW, PackCalls::Pack};
};

TEST_F(WowRepack, RepacksA32BitBufferIntoTheNativeLayoutAndZeroesItsPasswordCopy)
{
    std::vector<BYTE> wow = WowBuffer(L"PC\\bob", kPassword);
    // The strings are stored as UTF-16 without terminators, with the domain split off: PC takes 4
    // bytes, bob 6 and the eight characters of the password 16.
    ASSERT_EQ(wow.size(), standins::kWowHeaderSize + 4 + 6 + 16);
    memwatch::Watch watch(kPassword);
    Repacked out;
    ASSERT_EQ(RepackWowCredentialNative(wow.data(), static_cast<DWORD>(wow.size()), &out.p, &out.cb), S_OK);
    // Checked while the result is still owned by out, so a hit could come only from a block the
    // repacking itself freed.
    EXPECT_FALSE(watch.SecretFreed());

    // The strings keep their sizes; the header is what changes between the two layouts.
    ASSERT_EQ(out.cb, standins::kNativeHeaderSize + 4 + 6 + 16);
    // LocalSize confirms both that the block came from the local heap, as the caller's LocalFree
    // requires, and that it is exactly as large as reported.
    ASSERT_EQ(LocalSize(out.p), out.cb);
    const BYTE* b = static_cast<const BYTE*>(out.p);
    DWORD messageType = 0;
    memcpy(&messageType, b, 4);
    EXPECT_EQ(messageType, 2u);
    // The string fields lie 16 bytes apart, at 8, 24 and 40: two 2-byte counts, 4 bytes of padding
    // and an 8-byte offset each.
    EXPECT_EQ(NativeString(b, out.cb, 8), L"PC");
    EXPECT_EQ(NativeString(b, out.cb, 24), L"bob");
    EXPECT_EQ(NativeString(b, out.cb, 40), kPassword);
}

TEST_F(WowRepack, UnderPlainWineTheUnimplementedUnpackingGivesOutOfMemory)
{
    // This second redirection lies on top of the fixture's, so the call reaches Wine's own
    // function instead of PackCalls::Unpack.
    ScopedImport<decltype(&CredUnPackAuthenticationBufferW)> wine{
        __imp_CredUnPackAuthenticationBufferW,
        standins::PlatformFunction<decltype(&CredUnPackAuthenticationBufferW)>(L"credui.dll",
                                                                               "CredUnPackAuthenticationBufferW")};
    // Stops the test if the platform function was not found, because the repacking below would
    // call through this pointer.
    ASSERT_NE(__imp_CredUnPackAuthenticationBufferW, nullptr);
    std::vector<BYTE> wow = WowBuffer(L"PC\\bob", kPassword);
    Repacked out;
    EXPECT_EQ(RepackWowCredentialNative(wow.data(), static_cast<DWORD>(wow.size()), &out.p, &out.cb), E_OUTOFMEMORY);
    EXPECT_EQ(out.p, nullptr);
    EXPECT_EQ(out.cb, 0u);
}

// The table fails each stage in turn. A refused fill of the unpacking passes its own error on,
// here E_ACCESSDENIED, whereas both packing failures are expected as E_OUTOFMEMORY although the
// planned error is ERROR_INVALID_PARAMETER.
TEST_F(WowRepack, FailuresLeaveNoBufferAndNoPasswordInFreedMemory)
{
    struct Case {
        const char* what;
        DWORD cut;  // bytes cut from the buffer's end
        DWORD failUnpackFill, failPackQuery, failPackFill;
        int failingLocalAlloc;  // 1 user name, 2 password, 3 the new buffer; 0 none
        HRESULT hr;
    } cases[] = {
        {"buffer cut short", 1, 0, 0, 0, 0, E_OUTOFMEMORY},
        {"no memory for the user name", 0, 0, 0, 0, 1, E_OUTOFMEMORY},
        {"no memory for the password", 0, 0, 0, 0, 2, E_OUTOFMEMORY},
        {"unpacking refused", 0, ERROR_ACCESS_DENIED, 0, 0, 0, E_ACCESSDENIED},
        {"packing query refused", 0, 0, ERROR_INVALID_PARAMETER, 0, 0, E_OUTOFMEMORY},
        {"no memory for the new buffer", 0, 0, 0, 0, 3, E_OUTOFMEMORY},
        {"packing refused after writing", 0, 0, 0, ERROR_INVALID_PARAMETER, 0, E_OUTOFMEMORY},
    };
    std::vector<BYTE> wow = WowBuffer(L"PC\\bob", kPassword);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the planned errors are set, since it clears them too. It also restarts
        // the counts, by which the failing call is picked.
        PackCalls::Reset();
        PackCalls::failUnpackFill = c.failUnpackFill;
        PackCalls::failPackQuery = c.failPackQuery;
        PackCalls::failPackFill = c.failPackFill;
        memwatch::Watch watch(kPassword);
        // Set up after the input buffer exists, so the numbering of the allocations starts with
        // the repacking.
        memwatch::FailAllocation fail(Allocator::LocalAlloc, c.failingLocalAlloc);
        Repacked out;
        // The cut shortens the stated size, not the memory. With a cut of 1 the last byte of the
        // password lies outside the buffer as described.
        EXPECT_EQ(RepackWowCredentialNative(wow.data(), static_cast<DWORD>(wow.size()) - c.cut, &out.p, &out.cb), c.hr);
        EXPECT_EQ(out.p, nullptr);
        EXPECT_EQ(out.cb, 0u);
        EXPECT_FALSE(watch.SecretFreed());
    }
}

}  // namespace
