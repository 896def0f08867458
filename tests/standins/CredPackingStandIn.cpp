/*
 * Packs a user name and password into one relocatable block and takes such a block apart again.
 * Both directions first choose a Layout from the flags, so the 64-bit and 32-bit forms share the
 * same loops and differ only in a table of offsets. The strings travel in an array indexed by
 * domain, user and password. Sizes are settled before anything is written to the caller's buffers,
 * so a call that is too small changes only the counts.
 */
#include "CredPackingStandIn.h"

#include <ntsecapi.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "CredPackFlags.h"

namespace standins {

namespace {

// Where the header keeps the message type and, per string, its Length, MaximumLength and Buffer.
struct Layout {
    DWORD header;
    DWORD pointerSize;
    DWORD string[3];  // offset of Length; MaximumLength follows, Buffer is at string + pointerSize
};
// Each string entry takes 16 bytes here, its offset field 8 bytes in; in kWow it takes 8 bytes
// with the offset field 4 bytes in.
const Layout kNative = {kNativeHeaderSize, 8, {8, 24, 40}};
const Layout kWow = {kWowHeaderSize, 4, {4, 12, 20}};

// These values index both the strings array and Layout::string, so their order must match the
// order of the offsets in the tables above.
enum { kDomain, kUser, kPassword };

// Overwrites a password copy with zeros when it goes out of scope.
struct Wiped {
    std::wstring& s;
    ~Wiped() { SecureZeroMemory(&s[0], s.size() * sizeof(wchar_t)); }
};

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

const Layout* LayoutFor(DWORD dwFlags)
{
    if (dwFlags == 0)
        return &kNative;
    if (dwFlags == CRED_PACK_WOW_BUFFER)
        return &kWow;
    return nullptr;
}

}  // namespace

BOOL WINAPI CredPackAuthenticationBufferW(DWORD dwFlags, LPWSTR pszUserName, LPWSTR pszPassword,
                                          PBYTE pPackedCredentials, DWORD* pcbPackedCredentials)
{
    const Layout* layout = LayoutFor(dwFlags);
    if (!layout)
        return Fail(ERROR_NOT_SUPPORTED);
    if (!pszUserName || !pszPassword || !pcbPackedCredentials)
        return Fail(ERROR_INVALID_PARAMETER);

    std::wstring account = pszUserName, strings[3];
    // Bound before the password is copied in, so every later return wipes it; being declared after
    // the array, it is destroyed first, while the string still exists.
    Wiped wipe{strings[kPassword]};
    size_t slash = account.find(L'\\');
    strings[kDomain] = slash == std::wstring::npos ? L"" : account.substr(0, slash);
    strings[kUser] = slash == std::wstring::npos ? account : account.substr(slash + 1);
    strings[kPassword] = pszPassword;

    DWORD cbNeeded = layout->header;
    for (const std::wstring& s : strings) {
        // The byte length has to fit a USHORT: 0x7FFF characters give 0xFFFE bytes, while one more
        // would give 0x10000 and be stored as 0.
        if (s.size() > 0x7FFF)
            return Fail(ERROR_INVALID_PARAMETER);
        cbNeeded += static_cast<DWORD>(s.size() * sizeof(wchar_t));
    }
    if (!pPackedCredentials || *pcbPackedCredentials < cbNeeded) {
        *pcbPackedCredentials = cbNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }

    memset(pPackedCredentials, 0, layout->header);
    DWORD messageType = KerbInteractiveLogon;
    memcpy(pPackedCredentials, &messageType, sizeof messageType);
    DWORD offset = layout->header;
    for (int i = 0; i < 3; ++i) {
        USHORT cb = static_cast<USHORT>(strings[i].size() * sizeof(wchar_t));
        BYTE* field = pPackedCredentials + layout->string[i];
        memcpy(field, &cb, 2);
        memcpy(field + 2, &cb, 2);
        memcpy(field + layout->pointerSize, &offset, 4);  // the upper half of a 64-bit offset stays 0
        memcpy(pPackedCredentials + offset, strings[i].data(), cb);
        offset += cb;
    }
    *pcbPackedCredentials = cbNeeded;
    return TRUE;
}

BOOL WINAPI CredUnPackAuthenticationBufferW(DWORD dwFlags, PVOID pAuthBuffer, DWORD cbAuthBuffer, LPWSTR pszUserName,
                                            DWORD* pcchMaxUserName, LPWSTR pszDomainName, DWORD* pcchMaxDomainame,
                                            LPWSTR pszPassword, DWORD* pcchMaxPassword)
{
    const Layout* layout = LayoutFor(dwFlags);
    if (!layout)
        return Fail(ERROR_NOT_SUPPORTED);
    if (!pAuthBuffer || cbAuthBuffer < layout->header || !pcchMaxUserName || !pcchMaxPassword)
        return Fail(ERROR_INVALID_PARAMETER);

    const BYTE* buffer = static_cast<const BYTE*>(pAuthBuffer);
    std::wstring strings[3];
    Wiped wipe{strings[kPassword]};
    for (int i = 0; i < 3; ++i) {
        const BYTE* field = buffer + layout->string[i];
        USHORT cb = 0;
        // Starts at zero because the 32-bit layout fills only the lower four bytes.
        ULONG64 offset = 0;
        memcpy(&cb, field, 2);
        memcpy(&offset, field + layout->pointerSize, layout->pointerSize);
        // The offset is checked first so that the subtraction cannot wrap; an odd byte count would
        // not divide into whole characters.
        if (cb % sizeof(wchar_t) != 0 || offset > cbAuthBuffer || cb > cbAuthBuffer - offset)
            return Fail(ERROR_INVALID_PARAMETER);
        strings[i].resize(cb / sizeof(wchar_t));
        memcpy(&strings[i][0], buffer + offset, cb);
    }

    std::wstring user = strings[kUser];
    if (!pcchMaxDomainame && !strings[kDomain].empty())
        user = strings[kDomain] + L"\\" + user;

    DWORD cchUser = static_cast<DWORD>(user.size() + 1);
    DWORD cchDomain = static_cast<DWORD>(strings[kDomain].size() + 1);
    DWORD cchPassword = static_cast<DWORD>(strings[kPassword].size() + 1);
    // Must be worked out before the counts are overwritten, since they carry the caller's
    // capacities in and the needed sizes out.
    bool roomy = pszUserName && *pcchMaxUserName >= cchUser && pszPassword && *pcchMaxPassword >= cchPassword &&
                 (!pcchMaxDomainame || (pszDomainName && *pcchMaxDomainame >= cchDomain));
    *pcchMaxUserName = cchUser;
    *pcchMaxPassword = cchPassword;
    if (pcchMaxDomainame)
        *pcchMaxDomainame = cchDomain;
    if (!roomy)
        return Fail(ERROR_INSUFFICIENT_BUFFER);

    wmemcpy(pszUserName, user.c_str(), cchUser);
    wmemcpy(pszPassword, strings[kPassword].c_str(), cchPassword);
    if (pcchMaxDomainame)
        wmemcpy(pszDomainName, strings[kDomain].c_str(), cchDomain);
    return TRUE;
}

}  // namespace standins
