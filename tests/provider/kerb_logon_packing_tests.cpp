// Building, packing and unpacking the Kerberos interactive logon / workstation unlock.
#include <windows.h>
#include <ntsecapi.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CountedStrings.h"
#include "KerbLogonPacking.h"
#include "MemoryWatch.h"

namespace {

const HRESULT kOverflow = static_cast<HRESULT>(0x80070216);

template <class T>
T At(const BYTE* b, size_t offset)
{
    T v;
    memcpy(&v, b + offset, sizeof v);
    return v;
}

// A packed block, freed with CoTaskMemFree (it holds a password: zeroed first).
struct Block {
    BYTE* p = nullptr;
    DWORD cb = 0;
    ~Block()
    {
        if (p) {
            SecureZeroMemory(p, cb);
            CoTaskMemFree(p);
        }
    }
};

HRESULT Pack(PCWSTR domain, PCWSTR user, PCWSTR password, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, Block* block)
{
    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    HRESULT hr = InitKerbUnlockLogon(domain, user, password, cpus, &kiul);
    return FAILED(hr) ? hr : PackKerbUnlockLogon(kiul, &block->p, &block->cb);
}

TEST(InitUnicodeString, CountsBytesOfTextsUpTo32767CharactersAndRefusesLongerOnes)
{
    struct Case {
        size_t cch;
        HRESULT hr;
    } cases[] = {{0, S_OK}, {3, S_OK}, {32767, S_OK}, {32768, kOverflow}, {70000, kOverflow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cch);
        std::wstring text(c.cch, L'x');
        UNICODE_STRING us{};
        ASSERT_EQ(InitUnicodeString(text.c_str(), &us), c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(us.Length, c.cch * 2);
            EXPECT_EQ(us.MaximumLength, c.cch * 2);
            EXPECT_EQ(us.Buffer, text.c_str());  // referenced, not copied
        }
    }
    UNICODE_STRING us = {7, 9, nullptr};
    EXPECT_EQ(InitUnicodeString(nullptr, &us), E_INVALIDARG);
    EXPECT_EQ(us.Length, 7);
    EXPECT_EQ(us.MaximumLength, 9);
}

TEST(InitKerbUnlockLogon, MessageTypeFollowsTheScenarioAndStringsPointAtTheCallersTexts)
{
    struct Case {
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
        int messageType;
    } cases[] = {{CPUS_LOGON, 2}, {CPUS_UNLOCK_WORKSTATION, 7}, {CPUS_CREDUI, 0}};
    const wchar_t domain[] = L"PC", user[] = L"bob", password[] = L"pw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpus);
        KERB_INTERACTIVE_UNLOCK_LOGON kiul;
        memset(&kiul, 0xCD, sizeof kiul);
        ASSERT_EQ(InitKerbUnlockLogon(domain, user, password, c.cpus, &kiul), S_OK);
        const KERB_INTERACTIVE_LOGON& k = kiul.Logon;
        EXPECT_EQ(k.MessageType, c.messageType);
        EXPECT_EQ(k.LogonDomainName.Buffer, domain);
        EXPECT_EQ(k.UserName.Buffer, user);
        EXPECT_EQ(k.Password.Buffer, password);
        EXPECT_EQ(k.UserName.Length, 6);
        EXPECT_EQ(kiul.LogonId.LowPart, 0u);
        EXPECT_EQ(kiul.LogonId.HighPart, 0);
        EXPECT_EQ(At<DWORD>(reinterpret_cast<BYTE*>(&kiul), 4), 0u);  // padding
    }
}

TEST(InitKerbUnlockLogon, FailuresLeaveTheTargetAsItWas)
{
    std::wstring tooLong(32768, L'x');
    struct Case {
        const wchar_t *domain, *user, *password;
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
        HRESULT hr;
    } cases[] = {
        {L"PC", L"bob", L"pw", CPUS_CHANGE_PASSWORD, E_FAIL},
        {L"PC", L"bob", L"pw", CPUS_INVALID, E_FAIL},
        {L"PC", L"bob", L"pw", CPUS_PLAP, E_FAIL},
        {nullptr, L"bob", L"pw", CPUS_LOGON, E_INVALIDARG},
        {L"PC", nullptr, L"pw", CPUS_LOGON, E_INVALIDARG},
        {L"PC", L"bob", nullptr, CPUS_LOGON, E_INVALIDARG},
        {L"PC", tooLong.c_str(), L"pw", CPUS_LOGON, kOverflow},
        {L"PC", L"bob", tooLong.c_str(), CPUS_UNLOCK_WORKSTATION, kOverflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        KERB_INTERACTIVE_UNLOCK_LOGON kiul, before;
        memset(&kiul, 0xCD, sizeof kiul);
        before = kiul;
        EXPECT_EQ(InitKerbUnlockLogon(c.domain, c.user, c.password, c.cpus, &kiul), c.hr);
        EXPECT_EQ(memcmp(&kiul, &before, sizeof kiul), 0);
    }
}

TEST(PackKerbUnlockLogon, PacksTheDomainUserAndPasswordBehindTheHeaderByteForByte)
{
    Block block;
    ASSERT_EQ(Pack(L"PC", L"bob", L"abcde", CPUS_UNLOCK_WORKSTATION, &block), S_OK);
    ASSERT_EQ(block.cb, 84u);

    std::vector<BYTE> expected(84, 0);
    auto put = [&](size_t offset, const void* data, size_t cb) { memcpy(&expected[offset], data, cb); };
    auto put16 = [&](size_t offset, USHORT v) { put(offset, &v, 2); };
    auto put64 = [&](size_t offset, ULONG64 v) { put(offset, &v, 8); };
    expected[0] = 7;
    put16(8, 4), put16(10, 4), put64(16, 64);
    put16(24, 6), put16(26, 6), put64(32, 68);
    put16(40, 10), put16(42, 10), put64(48, 74);
    put(64, L"PC", 4), put(68, L"bob", 6), put(74, L"abcde", 10);
    EXPECT_EQ(std::vector<BYTE>(block.p, block.p + block.cb), expected);
}

TEST(PackKerbUnlockLogon, EmptyStringsKeepTheirOffsetsBehindTheDomain)
{
    Block block;
    ASSERT_EQ(Pack(L"WORKSTATION", L"", L"", CPUS_LOGON, &block), S_OK);
    const DWORD d = 22;
    ASSERT_EQ(block.cb, 64 + d);
    EXPECT_EQ(At<DWORD>(block.p, 0), 2u);
    EXPECT_EQ(At<USHORT>(block.p, 8), d);
    EXPECT_EQ(At<ULONG64>(block.p, 16), 64u);
    for (size_t field : {24, 40}) {
        EXPECT_EQ(At<USHORT>(block.p, field), 0);
        EXPECT_EQ(At<USHORT>(block.p, field + 2), 0);
        EXPECT_EQ(At<ULONG64>(block.p, field + 8), 64 + d);
    }
}

TEST(PackKerbUnlockLogon, TakesOnlyTheLengthsAndTheMessageTypeOfTheSource)
{
    wchar_t domain[] = L"PCxx", user[] = L"bobyy", password[] = L"pwzz";
    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    memset(&kiul, 0xCD, sizeof kiul);
    kiul.Logon.MessageType = KerbWorkstationUnlockLogon;
    kiul.Logon.LogonDomainName = {4, 8, domain};
    kiul.Logon.UserName = {6, 10, user};
    kiul.Logon.Password = {4, 8, password};
    kiul.LogonId = {0x1234, 0x5678};
    Block block;
    ASSERT_EQ(PackKerbUnlockLogon(kiul, &block.p, &block.cb), S_OK);
    ASSERT_EQ(block.cb, 64u + 4 + 6 + 4);
    EXPECT_EQ(At<USHORT>(block.p, 10), 4);
    EXPECT_EQ(At<USHORT>(block.p, 26), 6);
    EXPECT_EQ(At<USHORT>(block.p, 42), 4);
    EXPECT_EQ(At<ULONG64>(block.p, 56), 0u);  // LogonId
    for (size_t padding : {4, 12, 28, 44})
        EXPECT_EQ(At<DWORD>(block.p, padding), 0u);
    EXPECT_EQ(memcmp(block.p + 64, L"PCbobpw", 14), 0);
}

TEST(PackKerbUnlockLogon, OutOfMemoryLeavesBothOutsUntouched)
{
    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    ASSERT_EQ(InitKerbUnlockLogon(L"PC", L"bob", L"pw", CPUS_LOGON, &kiul), S_OK);
    BYTE sentinel = 0;
    BYTE* p = &sentinel;
    DWORD cb = 99;
    memwatch::FailAllocation fail(memwatch::Allocator::CoTaskMemAlloc);
    EXPECT_EQ(PackKerbUnlockLogon(kiul, &p, &cb), E_OUTOFMEMORY);
    EXPECT_EQ(p, &sentinel);
    EXPECT_EQ(cb, 99u);
}

std::wstring Text(const UNICODE_STRING& us) { return std::wstring(us.Buffer, us.Length / 2); }

TEST(UnpackKerbUnlockLogonInPlace, TurnsOffsetsIntoPointersIntoTheBlock)
{
    Block block;
    ASSERT_EQ(Pack(L"PC", L"bob", L"abcde", CPUS_LOGON, &block), S_OK);
    auto* kiul = reinterpret_cast<KERB_INTERACTIVE_UNLOCK_LOGON*>(block.p);
    UnpackKerbUnlockLogonInPlace(kiul, block.cb);
    const KERB_INTERACTIVE_LOGON& k = kiul->Logon;
    EXPECT_EQ(reinterpret_cast<BYTE*>(k.LogonDomainName.Buffer), block.p + 64);
    EXPECT_EQ(reinterpret_cast<BYTE*>(k.Password.Buffer), block.p + 74);
    EXPECT_EQ(Text(k.LogonDomainName), L"PC");
    EXPECT_EQ(Text(k.UserName), L"bob");
    EXPECT_EQ(Text(k.Password), L"abcde");

    // A block of just its header: empty strings at offset 64 are inside it; offset 0 means none.
    Block empty;
    ASSERT_EQ(Pack(L"", L"", L"", CPUS_LOGON, &empty), S_OK);
    ASSERT_EQ(empty.cb, 64u);
    memset(empty.p + 16, 0, 8);
    kiul = reinterpret_cast<KERB_INTERACTIVE_UNLOCK_LOGON*>(empty.p);
    UnpackKerbUnlockLogonInPlace(kiul, empty.cb);
    EXPECT_EQ(kiul->Logon.LogonDomainName.Buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<BYTE*>(kiul->Logon.UserName.Buffer), empty.p + 64);
    EXPECT_EQ(reinterpret_cast<BYTE*>(kiul->Logon.Password.Buffer), empty.p + 64);
}

TEST(UnpackKerbUnlockLogonInPlace, LeavesEveryByteOfAShortOrOutOfRangeBlockAsItWas)
{
    struct Case {
        const char* what;
        size_t field;  // offset of the string's Length in the header
        USHORT length, maximumLength;
        ULONG64 offset;
        DWORD cb;
    } cases[] = {
        {"shorter than the header", 40, 10, 10, 74, 63},
        {"password reaching one byte beyond", 40, 10, 10, 75, 84},
        {"password offset beyond the block", 40, 0, 0, 85, 84},
        {"maximum length beyond the block", 40, 10, 12, 74, 84},
        {"length beyond a short maximum", 40, 12, 10, 74, 84},
        {"offset that wraps around", 40, 10, 16, ~ULONG64(0) - 7, 84},
        {"domain beyond, the rest fine", 8, 4, 4, 84, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block block;
        ASSERT_EQ(Pack(L"PC", L"bob", L"abcde", CPUS_LOGON, &block), S_OK);
        memcpy(block.p + c.field, &c.length, 2);
        memcpy(block.p + c.field + 2, &c.maximumLength, 2);
        memcpy(block.p + c.field + 8, &c.offset, 8);
        std::vector<BYTE> before(block.p, block.p + block.cb);
        UnpackKerbUnlockLogonInPlace(reinterpret_cast<KERB_INTERACTIVE_UNLOCK_LOGON*>(block.p), c.cb);
        EXPECT_EQ(std::vector<BYTE>(block.p, block.p + block.cb), before);
    }
}

}  // namespace
