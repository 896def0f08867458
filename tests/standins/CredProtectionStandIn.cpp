/*
 * Encodes text in a reversible, recognisable form and tells such text from any other. CredProtectW
 * writes a marker followed by four letters per character, and LooksProtected tests for just that
 * shape, so a change to the encoding has to be made in both.
 */
#include "CredProtectionStandIn.h"

#include <cwchar>

namespace standins {

namespace {

const size_t kMarkerLength = sizeof kProtectedMarker / sizeof kProtectedMarker[0] - 1;

// Each character becomes four letters A..P of the character mixed with its position.
const size_t kCharsPerChar = 4;

// The cast keeps the low 16 bits, so equal characters at neighbouring positions encode
// differently. At position 0, 'A' (0x41) becomes 0x9E76, written as "JOHG".
wchar_t Mixed(wchar_t c, size_t i) { return static_cast<wchar_t>(c ^ (0x9E37u + i * 0x79B9u)); }

// Judges by form alone, without decoding. The marker with nothing after it passes, as that is what
// an empty text encodes to.
bool LooksProtected(const wchar_t* text)
{
    size_t n = wcslen(text);
    if (n < kMarkerLength || wcsncmp(text, kProtectedMarker, kMarkerLength) != 0)
        return false;
    if ((n - kMarkerLength) % kCharsPerChar != 0)
        return false;
    for (size_t i = kMarkerLength; i < n; ++i)
        if (text[i] < L'A' || text[i] > L'P')
            return false;
    return true;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL WINAPI CredIsProtectedW(LPWSTR pszProtectedCredentials, CRED_PROTECTION_TYPE* pProtectionType)
{
    if (!pszProtectedCredentials || !pProtectionType)
        return Fail(ERROR_INVALID_PARAMETER);
    *pProtectionType = LooksProtected(pszProtectedCredentials) ? CredUserProtection : CredUnprotected;
    return TRUE;
}

BOOL WINAPI CredProtectW(BOOL /*fAsSelf*/, LPWSTR pszCredentials, DWORD cchCredentials, LPWSTR pszProtectedCredentials,
                         DWORD* pcchMaxChars, CRED_PROTECTION_TYPE* ProtectionType)
{
    if (!pszCredentials || !pcchMaxChars)
        return Fail(ERROR_INVALID_PARAMETER);
    // Stops at the terminator or at the count, whichever comes first: "abc" with a count of 4
    // gives n = 3 and needs 3 + 12 + 1 = 16 characters.
    size_t n = wcsnlen(pszCredentials, cchCredentials);
    DWORD cchNeeded = static_cast<DWORD>(kMarkerLength + n * kCharsPerChar + 1);
    if (!pszProtectedCredentials || *pcchMaxChars < cchNeeded) {
        *pcchMaxChars = cchNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }

    wchar_t* out = pszProtectedCredentials;
    wmemcpy(out, kProtectedMarker, kMarkerLength);
    out += kMarkerLength;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = Mixed(pszCredentials[i], i);
        // Takes the highest four bits first, with shifts of 12, 8, 4 and 0.
        for (size_t k = 0; k < kCharsPerChar; ++k)
            *out++ = static_cast<wchar_t>(L'A' + ((v >> (12 - 4 * k)) & 0xF));
    }
    *out = L'\0';
    *pcchMaxChars = cchNeeded;
    if (ProtectionType)
        *ProtectionType = CredUserProtection;
    return TRUE;
}

}  // namespace standins
