#include "CMoxProvider.h"

#include <new>
#include <shlwapi.h>

#include "CMoxCredential.h"
#include "Dll.h"
#include "FieldDescriptorCopy.h"
#include "FieldTable.h"
#include "Guids.h"
#include "logbook"

HRESULT CMox_CreateInstance(REFIID riid, void** ppv)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::CMox_CreateInstance");
    CMoxProvider* pProvider = new (std::nothrow) CMoxProvider();
    if (!pProvider) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
    HRESULT hr = pProvider->QueryInterface(riid, ppv);
    pProvider->Release();
    return hr;
}

CMoxProvider::CMoxProvider() : _cRef(1), _pCredential(nullptr), _cpus(CPUS_INVALID), _bIsLockAction(1)
{
    DllAddRef();
}

CMoxProvider::~CMoxProvider()
{
    ReleaseCredential();
    DllRelease();
}

void CMoxProvider::ReleaseCredential()
{
    if (_pCredential)
        _pCredential->Release();
    _pCredential = nullptr;
}

// IUnknown answers with the primary face; the filter face is a pointer of its own.
IFACEMETHODIMP CMoxProvider::QueryInterface(REFIID riid, void** ppv)
{
    static const QITAB qit[] = {
        QITABENT(CMoxProvider, ICredentialProvider),
        QITABENT(CMoxProvider, ICredentialProviderFilter),
        {},
    };
    return QISearch(this, qit, riid, ppv);
}

// LogonUI calls a provider from one thread: plain counting.
IFACEMETHODIMP_(ULONG) CMoxProvider::AddRef()
{
    return ++_cRef;
}

IFACEMETHODIMP_(ULONG) CMoxProvider::Release()
{
    LONG cRef = --_cRef;
    if (cRef == 0)
        delete this;
    return cRef;
}

// Logon and unlock get the tile; password change and the credential UI are not offered.
IFACEMETHODIMP CMoxProvider::SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD /*dwFlags*/)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::SetUsageScenario");
    switch (cpus) {
    case CPUS_LOGON:
    case CPUS_UNLOCK_WORKSTATION: {
        if (cpus == CPUS_LOGON) {
            LOG_FORMAT(0, LOG_DEBUG, "CPUS_LOGON");
        }
        LOG_FORMAT(0, LOG_DEBUG, "CPUS_UNLOCK_WORKSTATION");
        // Each call describes the tile afresh: a credential of an earlier call is dropped.
        _bIsLockAction = cpus == CPUS_UNLOCK_WORKSTATION;
        _cpus = cpus;
        ReleaseCredential();
        _pCredential = new (std::nothrow) CMoxCredential(_bIsLockAction);
        if (!_pCredential)
            return E_OUTOFMEMORY;
        HRESULT hr = _pCredential->Initialize(_cpus, s_rgFieldDescriptors, s_rgFieldStatePairs);
        if (FAILED(hr))
            ReleaseCredential();
        return hr;
    }
    case CPUS_CHANGE_PASSWORD:
    case CPUS_CREDUI:
        if (cpus == CPUS_CHANGE_PASSWORD) {
            LOG_FORMAT(0, LOG_DEBUG, "CPUS_CHANGE_PASSWORD");
        }
        LOG_FORMAT(0, LOG_DEBUG, "CPUS_CREDUI");
        return E_NOTIMPL;
    default:
        LOG_FORMAT(0, LOG_DEBUG, "default");
        return E_INVALIDARG;
    }
}

IFACEMETHODIMP CMoxProvider::SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::SetSerialization");
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxProvider::Advise(ICredentialProviderEvents*, UINT_PTR)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::Advise");
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxProvider::UnAdvise()
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::UnAdvise");
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxProvider::GetFieldDescriptorCount(DWORD* pdwCount)
{
    LOG_FORMAT(0, LOG_DEBUG, "GetFieldDescriptorCount");
    *pdwCount = FI_NUM_FIELDS;
    return S_OK;
}

// The caller frees the label and then the descriptor with CoTaskMemFree.
IFACEMETHODIMP CMoxProvider::GetFieldDescriptorAt(DWORD dwIndex, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** ppcpfd)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::GetFieldDescriptorAt");
    if (dwIndex >= FI_NUM_FIELDS || !ppcpfd)
        return E_INVALIDARG;
    return CopyFieldDescriptorCoAlloc(s_rgFieldDescriptors[dwIndex], ppcpfd);
}

// One tile, the default; the tile itself asks for automatic logon when it is selected.
IFACEMETHODIMP CMoxProvider::GetCredentialCount(DWORD* pdwCount, DWORD* pdwDefault, BOOL* pbAutoLogonWithDefault)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::GetCredentialCount");
    *pdwCount = 1;
    *pdwDefault = 0;
    *pbAutoLogonWithDefault = FALSE;
    return S_OK;
}

// Without a usage scenario that made the tile there is nothing to hand out.
IFACEMETHODIMP CMoxProvider::GetCredentialAt(DWORD dwIndex, ICredentialProviderCredential** ppcpc)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxProvider::GetCredentialAt");
    if (dwIndex != 0 || !ppcpc)
        return E_INVALIDARG;
    if (!_pCredential) {
        *ppcpc = nullptr;
        return E_UNEXPECTED;
    }
    return _pCredential->QueryInterface(IID_ICredentialProviderCredential, reinterpret_cast<void**>(ppcpc));
}

// At logon and unlock only this provider's tile is shown.
IFACEMETHODIMP CMoxProvider::Filter(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD /*dwFlags*/,
                                    GUID* rgclsidProviders, BOOL* rgbAllow, DWORD cProviders)
{
    switch (cpus) {
    case CPUS_LOGON:
    case CPUS_UNLOCK_WORKSTATION:
        for (DWORD i = 0; i < cProviders; ++i)
            rgbAllow[i] = IsEqualCLSID(rgclsidProviders[i], CLSID_CMoxProvider) ? TRUE : FALSE;
        return S_OK;
    case CPUS_CHANGE_PASSWORD:
    case CPUS_CREDUI:
        return E_NOTIMPL;
    default:
        return E_INVALIDARG;
    }
}

IFACEMETHODIMP CMoxProvider::UpdateRemoteCredential(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*,
                                                    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*)
{
    return E_NOTIMPL;
}
