// Stand-ins for CredPackAuthenticationBufferW and CredUnPackAuthenticationBufferW, which Wine
// leaves unimplemented (they fail with ERROR_CALL_NOT_IMPLEMENTED).
//
// As on Windows, the buffer is a packed KERB_INTERACTIVE_UNLOCK_LOGON (message type interactive
// logon, strings behind the header, offsets in place of pointers): in the native 64-bit layout
// (64-byte header), or with CRED_PACK_WOW_BUFFER in the layout of a 32-bit caller (36-byte
// header, 32-bit offsets). A user name "domain\user" is split into domain and user name.
#pragma once
#include <windows.h>
#include <wincred.h>

namespace standins {

constexpr DWORD kNativeHeaderSize = 64;
constexpr DWORD kWowHeaderSize = 36;

// Size query as on Windows: without a buffer, or with too small a size, FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size needed in *pcbPackedCredentials.
BOOL WINAPI CredPackAuthenticationBufferW(DWORD dwFlags, LPWSTR pszUserName, LPWSTR pszPassword,
                                          PBYTE pPackedCredentials, DWORD* pcbPackedCredentials);

// Size query as on Windows: when a buffer is missing or a count too small, FALSE with
// ERROR_INSUFFICIENT_BUFFER and every count set to what is needed (terminator included).
// Without a domain count the user name comes back as "domain\user".
BOOL WINAPI CredUnPackAuthenticationBufferW(DWORD dwFlags, PVOID pAuthBuffer, DWORD cbAuthBuffer, LPWSTR pszUserName,
                                            DWORD* pcchMaxUserName, LPWSTR pszDomainName, DWORD* pcchMaxDomainame,
                                            LPWSTR pszPassword, DWORD* pcchMaxPassword);

}  // namespace standins
