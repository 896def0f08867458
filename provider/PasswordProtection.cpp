/*
 * Decides whether a password needs the platform's protection and returns a fresh string either
 * way. ProtectPasswordIfNeeded sorts out the empty, credential UI and already protected cases, and
 * leaves the rest to ProtectAndCopyString, which asks CredProtectW for the size and then for the
 * text. Working copies live in CoTaskSecret owners, so they are zeroed on every return path.
 */
#include "PasswordProtection.h"

#include <shlwapi.h>
#include <wincred.h>

#include <cwchar>

#include "MemoryOwners.h"
#include "Win32Result.h"

namespace {

// A CoTaskMem copy of a password, zeroed before it is freed.
HRESULT DuplicateSecret(PCWSTR pwz, CoTaskSecret* pCopy)
{
    PWSTR pwzCopy = nullptr;
    HRESULT hr = SHStrDupW(pwz, &pwzCopy);
    if (FAILED(hr))
        return hr;
    *pCopy = CoTaskSecret::FromString(pwzCopy);
    return S_OK;
}

// A failed query counts as not protected, so the caller goes on to protect the text.
bool IsAlreadyProtected(PWSTR pwzPassword)
{
    CRED_PROTECTION_TYPE protectionType = CredUnprotected;
    return CredIsProtectedW(pwzPassword, &protectionType) && protectionType != CredUnprotected;
}

}  // namespace

HRESULT ProtectAndCopyString(PCWSTR pwzToProtect, PWSTR* ppwzProtected)
{
    *ppwzProtected = nullptr;
    // CredProtectW takes a writable text.
    CoTaskSecret workCopy;
    HRESULT hr = DuplicateSecret(pwzToProtect, &workCopy);
    if (FAILED(hr))
        return hr;
    // The terminator is part of what gets protected: "abc" counts as 4.
    DWORD cchWork = static_cast<DWORD>(wcslen(workCopy.Str()) + 1);

    // Size query: it must fail for want of room and name the room it wants.
    DWORD cchProtected = 0;
    // Success without an output buffer would leave no usable size, so it is treated as a failure.
    if (CredProtectW(FALSE, workCopy.Str(), cchWork, nullptr, &cchProtected, nullptr))
        return E_FAIL;
    DWORD dwErr = GetLastError();
    if (dwErr != ERROR_INSUFFICIENT_BUFFER || cchProtected == 0)
        return FailureFromWin32(dwErr);

    // The count is widened before multiplying, and the owner remembers the full size, so a failure
    // of the second call still zeroes the whole block.
    CoTaskSecret protectedCopy(CoTaskMemAlloc(static_cast<SIZE_T>(cchProtected) * sizeof(wchar_t)),
                               static_cast<SIZE_T>(cchProtected) * sizeof(wchar_t));
    if (!protectedCopy.Get())
        return E_OUTOFMEMORY;
    if (!CredProtectW(FALSE, workCopy.Str(), cchWork, protectedCopy.Str(), &cchProtected, nullptr))
        return FailureFromLastError();

    *ppwzProtected = static_cast<PWSTR>(protectedCopy.Release());
    return S_OK;
}

HRESULT ProtectPasswordIfNeeded(PCWSTR pwzPassword, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, PWSTR* ppwzProtectedPassword)
{
    *ppwzProtectedPassword = nullptr;
    if (!pwzPassword || !*pwzPassword)
        return SHStrDupW(L"", ppwzProtectedPassword);

    // A writable copy, because CredIsProtectedW does not take a const text.
    CoTaskSecret workCopy;
    HRESULT hr = DuplicateSecret(pwzPassword, &workCopy);
    if (FAILED(hr))
        return hr;

    // The scenario is tested first, so credential UI never queries the protection state.
    // Protecting a protected text again would wrap it twice.
    if (cpus != CPUS_CREDUI && !IsAlreadyProtected(workCopy.Str()))
        return ProtectAndCopyString(workCopy.Str(), ppwzProtectedPassword);
    return SHStrDupW(workCopy.Str(), ppwzProtectedPassword);
}
