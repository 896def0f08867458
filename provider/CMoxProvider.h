// The credential provider that LogonUI works with: one tile at logon and unlock, and a filter
// that hides every other provider there.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

// Only pointers to this class appear here, so its name is enough; code that calls through
// _pCredential needs the full definition.
class CMoxCredential;

class CMoxProvider final : public ICredentialProvider, public ICredentialProviderFilter
{
public:
    // With the constructor public and the destructor private, outside code can create a provider
    // only with new and must end it through Release; a local or static object would not compile.
    CMoxProvider();

    // IUnknown, shared by both faces
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Both base interfaces derive from IUnknown, and this one override serves the two of them, so
    // a reference taken through either face counts on the same object.
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    // ICredentialProvider
    IFACEMETHODIMP SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD dwFlags) override;
    IFACEMETHODIMP SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs) override;
    // The class has no field for the events pointer or its context.
    IFACEMETHODIMP Advise(ICredentialProviderEvents* pcpe, UINT_PTR upAdviseContext) override;
    IFACEMETHODIMP UnAdvise() override;
    IFACEMETHODIMP GetFieldDescriptorCount(DWORD* pdwCount) override;
    IFACEMETHODIMP GetFieldDescriptorAt(DWORD dwIndex, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** ppcpfd) override;
    IFACEMETHODIMP GetCredentialCount(DWORD* pdwCount, DWORD* pdwDefault, BOOL* pbAutoLogonWithDefault) override;
    IFACEMETHODIMP GetCredentialAt(DWORD dwIndex, ICredentialProviderCredential** ppcpc) override;

    // ICredentialProviderFilter
    IFACEMETHODIMP Filter(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD dwFlags, GUID* rgclsidProviders,
                          BOOL* rgbAllow, DWORD cProviders) override;
    IFACEMETHODIMP UpdateRemoteCredential(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcsIn,
                                          CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcsOut) override;

private:
    ~CMoxProvider();  // only Release destroys a provider

    void ReleaseCredential();

    LONG _cRef;
    // A raw pointer: nothing releases it by itself when the provider goes or when another value is
    // assigned.
    CMoxCredential* _pCredential;
    CREDENTIAL_PROVIDER_USAGE_SCENARIO _cpus;
    BOOL _bIsLockAction;
};

HRESULT CMox_CreateInstance(REFIID riid, void** ppv);
