/*
 * Joins two texts in a single process-heap block sized exactly for the result, and hands it over
 * only once the formatting has succeeded.
 */
#include "DomainUser.h"

#include <strsafe.h>

#include <cwchar>

HRESULT JoinDomainUser(PCWSTR pwszDomain, PCWSTR pwszUsername, PWSTR* ppwszDomainUsername)
{
    if (!pwszDomain || !pwszUsername)
        return E_INVALIDARG;
    // Both texts, the backslash and the terminator.
    size_t cb = (wcslen(pwszDomain) + wcslen(pwszUsername) + 2) * sizeof(wchar_t);
    PWSTR pwsz = static_cast<PWSTR>(HeapAlloc(GetProcessHeap(), 0, cb));
    if (!pwsz)
        return E_OUTOFMEMORY;
    // The limit is in bytes: "AB" and "joe" give (2 + 3 + 2) * 2 = 14, just enough for six
    // characters and the terminator.
    HRESULT hr = StringCbPrintfW(pwsz, cb, L"%ls\\%ls", pwszDomain, pwszUsername);
    if (FAILED(hr)) {
        HeapFree(GetProcessHeap(), 0, pwsz);
        return hr;
    }
    *ppwszDomainUsername = pwsz;
    return S_OK;
}
