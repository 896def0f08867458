/*
 * Looks up a package id in one short LSA session: connect, ask by name, disconnect. The connection
 * object closes the session on every return path, and the out is written only after the lookup
 * succeeded.
 */
#include "NegotiatePackage.h"

#include <ntsecapi.h>

#include "CountedStrings.h"

namespace {

// An untrusted LSA connection, deregistered when it goes.
class LsaConnection {
public:
    LsaConnection() = default;
    ~LsaConnection()
    {
        if (handle_)
            LsaDeregisterLogonProcess(handle_);
    }
    // A copy would deregister the same handle a second time.
    LsaConnection(const LsaConnection&) = delete;
    LsaConnection& operator=(const LsaConnection&) = delete;

    HRESULT Connect()
    {
        HANDLE handle = nullptr;
        // A zero NTSTATUS becomes 0x10000000, which is a success but not S_OK; test it with
        // SUCCEEDED or FAILED, never by comparing with S_OK.
        HRESULT hr = HRESULT_FROM_NT(LsaConnectUntrusted(&handle));
        if (SUCCEEDED(hr))
            handle_ = handle;
        return hr;
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace

HRESULT GetNegotiatePackage(ULONG* pulAuthPackage)
{
    LsaConnection lsa;
    HRESULT hr = lsa.Connect();
    if (FAILED(hr))
        return hr;

    LSA_STRING lsaszPackageName;
    // The result can be ignored: the literal is not NULL and its 9 bytes, 10 with the terminator,
    // fit easily.
    InitLsaString(&lsaszPackageName, "Negotiate");

    ULONG ulAuthPackage = 0;
    hr = HRESULT_FROM_NT(LsaLookupAuthenticationPackage(lsa.Get(), &lsaszPackageName, &ulAuthPackage));
    if (FAILED(hr))
        return hr;
    *pulAuthPackage = ulAuthPackage;
    return S_OK;
}
