/*
 * Converts a credential buffer in the WOW format to the native one by unpacking it to user name
 * and password and packing those again. Unpack and Pack each call their API twice, first for the
 * sizes and then for the data. The plain password exists only in a LocalSecret in between and is
 * zeroed when RepackWowCredentialNative returns, whether or not it succeeded.
 */
#include "WowCredentialRepack.h"

#include <wincred.h>

#include <utility>

#include "CredPackFlags.h"
#include "MemoryOwners.h"
#include "Win32Result.h"

namespace {

// The user name and password held in a credential buffer; the password is zeroed when it goes.
struct UnpackedCredential {
    util::UniqueLocal<wchar_t> user;
    LocalSecret password;
};

HRESULT Unpack(const void* pvBuffer, DWORD cbBuffer, UnpackedCredential* pCred)
{
    PVOID pv = const_cast<void*>(pvBuffer);
    DWORD cchUser = 0, cchPassword = 0;
    // Only a size query that fails for want of room goes on; anything else counts as no memory.
    SetLastError(ERROR_SUCCESS);
    // The return value is not looked at: the last error decides, which is why it is reset before
    // the call. Otherwise an old ERROR_INSUFFICIENT_BUFFER could pass for this call's answer.
    CredUnPackAuthenticationBufferW(CRED_PACK_WOW_BUFFER, pv, cbBuffer, nullptr, &cchUser, nullptr, nullptr,
                                    nullptr, &cchPassword);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return E_OUTOFMEMORY;

    SIZE_T cbUser = static_cast<SIZE_T>(cchUser) * sizeof(wchar_t);
    SIZE_T cbPassword = static_cast<SIZE_T>(cchPassword) * sizeof(wchar_t);
    pCred->user.reset(static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, cbUser)));
    // LMEM_FIXED makes the result a plain pointer. If only one of the two allocations works, its
    // owner in pCred still frees it.
    pCred->password = LocalSecret(LocalAlloc(LMEM_FIXED, cbPassword), cbPassword);
    if (!pCred->user || !pCred->password.Get())
        return E_OUTOFMEMORY;

    // The counts from the size query now go in as the capacities of the two buffers.
    if (!CredUnPackAuthenticationBufferW(CRED_PACK_WOW_BUFFER, pv, cbBuffer, pCred->user.get(), &cchUser, nullptr,
                                         nullptr, pCred->password.Str(), &cchPassword))
        return FailureFromLastError();
    return S_OK;
}

HRESULT Pack(const UnpackedCredential& cred, LocalSecret* pPacked, DWORD* pcbPacked)
{
    DWORD cbPacked = 0;
    SetLastError(ERROR_SUCCESS);
    // Flags 0 instead of CRED_PACK_WOW_BUFFER: this is where the format changes.
    CredPackAuthenticationBufferW(0, cred.user.get(), cred.password.Str(), nullptr, &cbPacked);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return E_OUTOFMEMORY;

    // The owner keeps the allocated size separately, so it zeroes the whole block even if the
    // second call lowers cbPacked.
    LocalSecret packed(LocalAlloc(LPTR, cbPacked), cbPacked);
    if (!packed.Get())
        return E_OUTOFMEMORY;
    if (!CredPackAuthenticationBufferW(0, cred.user.get(), cred.password.Str(), static_cast<PBYTE>(packed.Get()),
                                       &cbPacked))
        return E_OUTOFMEMORY;
    *pPacked = std::move(packed);
    *pcbPacked = cbPacked;  // what the packing reports it wrote
    return S_OK;
}

}  // namespace

// Both outs are cleared first and set together at the end, so a failure leaves NULL and 0. On
// success the receiver owns a LocalAlloc block holding a credential: Release does not zero it, so
// that duty passes on along with LocalFree.
HRESULT RepackWowCredentialNative(const void* pvWowBuffer, DWORD cbWowBuffer, void** ppvNativeBuffer,
                                  DWORD* pcbNativeBuffer)
{
    *ppvNativeBuffer = nullptr;
    *pcbNativeBuffer = 0;

    UnpackedCredential cred;
    HRESULT hr = Unpack(pvWowBuffer, cbWowBuffer, &cred);
    if (FAILED(hr))
        return hr;
    LocalSecret packed;
    DWORD cbPacked = 0;
    hr = Pack(cred, &packed, &cbPacked);
    if (FAILED(hr))
        return hr;

    *pcbNativeBuffer = cbPacked;
    *ppvNativeBuffer = packed.Release();
    return S_OK;
}
