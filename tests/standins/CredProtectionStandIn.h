// Stand-ins for CredIsProtectedW and CredProtectW, which abort the process under Wine.
#pragma once
#include <windows.h>
#include <wincred.h>

namespace standins {

// Like Windows, a protected text starts with this marker; the rest encodes the characters so
// that none of the clear text survives.
constexpr wchar_t kProtectedMarker[] = L"@@D";

// As Windows: TRUE with CredUserProtection for a text made by CredProtectW, TRUE with
// CredUnprotected for any other text, FALSE with ERROR_INVALID_PARAMETER for NULL arguments.
BOOL WINAPI CredIsProtectedW(LPWSTR pszProtectedCredentials, CRED_PROTECTION_TYPE* pProtectionType);

// As Windows: protects the first cchCredentials characters (a counted terminator is not part of
// the text); without a buffer, or with too small a count, FALSE with ERROR_INSUFFICIENT_BUFFER
// and the count needed (terminator included) in *pcchMaxChars.
BOOL WINAPI CredProtectW(BOOL fAsSelf, LPWSTR pszCredentials, DWORD cchCredentials, LPWSTR pszProtectedCredentials,
                         DWORD* pcchMaxChars, CRED_PROTECTION_TYPE* ProtectionType);

}  // namespace standins
