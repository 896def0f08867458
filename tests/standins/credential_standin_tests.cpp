// The stand-ins behave as the Windows functions they replace: size queries, protected texts,
// packed layouts, argument checks.
#include <windows.h>
#include <ntsecapi.h>
#include <wincred.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CredPackFlags.h"
#include "CredPackingStandIn.h"
#include "CredProtectionStandIn.h"
#include "LsaPackageStandIn.h"

namespace {

// Reads a T at any byte offset of the packed buffer. Copying with memcpy keeps this valid where
// the offset is not aligned for T. There is no range check, so offset + sizeof(T) must lie inside
// b.
template <class T>
T At(const std::vector<BYTE>& b, size_t offset)
{
    T v;
    memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

TEST(CredProtectionStandIn, ProtectedTextIsSizedTerminatedRecognisedAndHidesTheClearText)
{
    wchar_t clear[] = L"s3cret!";
    const DWORD cchClear = 7;
    for (DWORD cch : {cchClear, cchClear + 1}) {  // with and without a counted terminator
        DWORD cchNeeded = 0;
        // With no output buffer and a count of zero this is the size query: it fails, but leaves
        // the needed count, terminator included, in cchNeeded.
        EXPECT_FALSE(standins::CredProtectW(FALSE, clear, cch, nullptr, &cchNeeded, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        ASSERT_GT(cchNeeded, cchClear + 1);

        std::vector<wchar_t> out(cchNeeded, L'#');
        // One character too few must be refused as well, which shows the reported size is the real
        // minimum. The count goes in a copy because cchNeeded is used again below.
        DWORD cchShort = cchNeeded - 1;
        EXPECT_FALSE(standins::CredProtectW(FALSE, clear, cch, out.data(), &cchShort, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

        // Starts at the value the call must not report, so the check after it can pass only if the
        // call wrote the type.
        CRED_PROTECTION_TYPE type = CredUnprotected;
        DWORD cchOut = cchNeeded;
        ASSERT_TRUE(standins::CredProtectW(FALSE, clear, cch, out.data(), &cchOut, &type));
        EXPECT_EQ(type, CredUserProtection);
        std::wstring text(out.data());
        // cchNeeded counts the terminator, so the string itself is one character shorter. The
        // marker must stand at position 0, and the first letters of the clear text must not turn
        // up anywhere.
        EXPECT_EQ(text.size(), cchNeeded - 1u);
        EXPECT_EQ(text.find(standins::kProtectedMarker), 0u);
        EXPECT_EQ(text.find(L"s3c"), std::wstring::npos);

        type = CredUnprotected;
        EXPECT_TRUE(standins::CredIsProtectedW(out.data(), &type));
        EXPECT_EQ(type, CredUserProtection);
    }
    CRED_PROTECTION_TYPE type = CredUserProtection;
    // Clear text is no error here: the call succeeds and only the type tells it apart from
    // protected text.
    EXPECT_TRUE(standins::CredIsProtectedW(clear, &type));
    EXPECT_EQ(type, CredUnprotected);

    DWORD cch = 0;
    EXPECT_FALSE(standins::CredIsProtectedW(nullptr, &type));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(standins::CredProtectW(FALSE, nullptr, 1, nullptr, &cch, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CredPackingStandIn, PacksTheNativeAndThe32BitLayoutsAndUnpacksBoth)
{
    // What differs between the two layouts: the size of the fixed part, the pointer width, and
    // where the length fields of domain, user and password lie. The native strings take 16 bytes
    // each (8, 24, 40), the 32-bit ones 8 bytes each (4, 12, 20).
    struct Layout {
        DWORD flags, header, pointerSize;
        size_t lengths[3];
    } layouts[] = {
        {0, 64, 8, {8, 24, 40}},
        {CRED_PACK_WOW_BUFFER, 36, 4, {4, 12, 20}},
    };
    wchar_t user[] = L"PC\\bob", password[] = L"secret";
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.flags);
        DWORD cb = 0;
        EXPECT_FALSE(standins::CredPackAuthenticationBufferW(l.flags, user, password, nullptr, &cb));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // The strings follow the header without terminators and without the backslash: "PC" is 4
        // bytes, "bob" 6 and "secret" 12. That makes 64 + 22 = 86 bytes native and 36 + 22 = 58 in
        // the 32-bit layout.
        ASSERT_EQ(cb, l.header + 4 + 6 + 12);
        // The filler is nonzero, so a field the packing leaves unwritten does not pass for a zero.
        std::vector<BYTE> packed(cb, 0xCC);
        ASSERT_TRUE(standins::CredPackAuthenticationBufferW(l.flags, user, password, packed.data(), &cb));

        EXPECT_EQ(At<DWORD>(packed, 0), static_cast<DWORD>(KerbInteractiveLogon));
        const USHORT sizes[3] = {4, 6, 12};
        ULONG64 offset = l.header;
        for (int i = 0; i < 3; ++i) {
            // Length and maximum length are equal because no terminator is stored.
            EXPECT_EQ(At<USHORT>(packed, l.lengths[i]), sizes[i]);
            EXPECT_EQ(At<USHORT>(packed, l.lengths[i] + 2), sizes[i]);
            // Pointer fields hold offsets from the start of the buffer, not addresses: 64, 68, 74
            // native and 36, 40, 46 in the 32-bit layout. The variable is cleared first because
            // the 32-bit layout fills only its lower four bytes. The pointer lies pointerSize
            // bytes after the length in both layouts, as the native one pads up to 8.
            ULONG64 stored = 0;
            memcpy(&stored, packed.data() + l.lengths[i] + l.pointerSize, l.pointerSize);
            EXPECT_EQ(stored, offset);
            offset += sizes[i];
        }
        // 22 bytes are the eleven characters of the three strings, back to back.
        EXPECT_EQ(memcmp(packed.data() + l.header, L"PCbobsecret", 22), 0);

        // Size query, then the domain apart; without a domain count it stays in the user name.
        DWORD cchUser = 0, cchDomain = 0, cchPassword = 0;
        EXPECT_FALSE(standins::CredUnPackAuthenticationBufferW(l.flags, packed.data(), cb, nullptr, &cchUser, nullptr,
                                                               &cchDomain, nullptr, &cchPassword));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // Unlike the packed lengths, these counts are in characters and include a terminator:
        // "bob" needs 4, "PC" 3 and "secret" 7.
        EXPECT_EQ(cchUser, 4u);
        EXPECT_EQ(cchDomain, 3u);
        EXPECT_EQ(cchPassword, 7u);
        wchar_t u[16], d[16], p[16];
        // The counts go in as capacities and come back changed, so they are set again before each
        // unpacking that must succeed.
        cchUser = cchDomain = cchPassword = 16;
        ASSERT_TRUE(standins::CredUnPackAuthenticationBufferW(l.flags, packed.data(), cb, u, &cchUser, d, &cchDomain, p,
                                                              &cchPassword));
        EXPECT_STREQ(u, L"bob");
        EXPECT_STREQ(d, L"PC");
        EXPECT_STREQ(p, L"secret");
        cchUser = cchPassword = 16;
        ASSERT_TRUE(standins::CredUnPackAuthenticationBufferW(l.flags, packed.data(), cb, u, &cchUser, nullptr, nullptr,
                                                              p, &cchPassword));
        EXPECT_STREQ(u, L"PC\\bob");

        // A buffer cut short, or read in the other layout's sense, is refused.
        cchUser = cchPassword = 16;
        // One byte less cuts into the password, the last string, so its offset and length no
        // longer fit the size given.
        EXPECT_FALSE(standins::CredUnPackAuthenticationBufferW(l.flags, packed.data(), cb - 1, u, &cchUser, nullptr,
                                                               nullptr, p, &cchPassword));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        // The exclusive or turns each layout's flag into the other's. Only the refusal is checked
        // here, not the error code.
        EXPECT_FALSE(standins::CredUnPackAuthenticationBufferW(l.flags ^ CRED_PACK_WOW_BUFFER, packed.data(), cb, u,
                                                               &cchUser, nullptr, nullptr, p, &cchPassword));
    }
    DWORD cb = 0;
    // The unsupported flag is reported even on a size query, in place of the insufficient-buffer
    // error.
    EXPECT_FALSE(standins::CredPackAuthenticationBufferW(CRED_PACK_GENERIC_CREDENTIALS, user, password, nullptr, &cb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(standins::CredPackAuthenticationBufferW(0, nullptr, password, nullptr, &cb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LsaPackageStandIn, FindsNegotiateAndLeavesOtherNamesToWine)
{
    HANDLE lsa = nullptr;
    // A real LSA handle is needed because names other than Negotiate are compared with the
    // system's own lookup.
    ASSERT_EQ(LsaConnectUntrusted(&lsa), 0);
    // The first number is the length without the terminator, the second the size with it: 9 and 10
    // for "Negotiate".
    LSA_STRING negotiate = {9, 10, const_cast<PCHAR>("Negotiate")};
    LSA_STRING kerberos = {8, 9, const_cast<PCHAR>("Kerberos")};
    LSA_STRING nosuch = {6, 7, const_cast<PCHAR>("NoSuch")};
    ULONG id = 0, wineId = 0;
    EXPECT_EQ(standins::LsaLookupAuthenticationPackage(lsa, &negotiate, &id), 0);
    EXPECT_EQ(id, standins::kNegotiatePackageId);
    // Status and id are compared with the direct call instead of a fixed number, so the test does
    // not depend on which id the system gives Kerberos.
    EXPECT_EQ(standins::LsaLookupAuthenticationPackage(lsa, &kerberos, &id),
              LsaLookupAuthenticationPackage(lsa, &kerberos, &wineId));
    EXPECT_EQ(id, wineId);
    // An NTSTATUS below zero is an error, so any failure code is accepted for an unknown name.
    EXPECT_LT(standins::LsaLookupAuthenticationPackage(lsa, &nosuch, &id), 0);
    // A missing name and a missing handle are told apart by their status.
    EXPECT_EQ(standins::LsaLookupAuthenticationPackage(lsa, nullptr, &id), static_cast<NTSTATUS>(0xC000000D));
    EXPECT_EQ(standins::LsaLookupAuthenticationPackage(nullptr, &negotiate, &id), static_cast<NTSTATUS>(0xC0000008));
    LsaDeregisterLogonProcess(lsa);
}

}  // namespace
