#include "CMoxCredential.h"

#include <shlwapi.h>

#include "Dll.h"
#include "FieldDescriptorCopy.h"
#include "LogonFailCount.h"
#include "logbook"
#include "resource.h"

namespace {

// Field strings may hold a password: never hand their memory back with the text still in it.
void ZeroAndFree(PWSTR psz)
{
    if (!psz)
        return;
    SecureZeroMemory(psz, wcslen(psz) * sizeof(wchar_t));
    CoTaskMemFree(psz);
}

}  // namespace

CMoxCredential::CMoxCredential(BOOL isLockAction)
    : _cRef(1), _cpus(CPUS_INVALID), _pCredentialEvents(nullptr), _bIsLockAction(isLockAction), _bAutoLogon(0)
{
    DllAddRef();
    ZeroMemory(_rgFieldDescriptors, sizeof _rgFieldDescriptors);
    ZeroMemory(_rgFieldStatePairs, sizeof _rgFieldStatePairs);
    ZeroMemory(_rgFieldStrings, sizeof _rgFieldStrings);
}

CMoxCredential::~CMoxCredential()
{
    for (DWORD i = 0; i < FI_NUM_FIELDS; ++i) {
        FreeFieldString(i);
        CoTaskMemFree(_rgFieldDescriptors[i].pszLabel);
    }
    // A sink still held (no UnAdvise came) carries our reference: give it back.
    if (_pCredentialEvents)
        _pCredentialEvents->Release();
    DllRelease();
}

void CMoxCredential::FreeFieldString(DWORD dwFieldID)
{
    ZeroAndFree(_rgFieldStrings[dwFieldID]);
    _rgFieldStrings[dwFieldID] = nullptr;
}

// What was copied before a failure stays; the destructor frees it.
HRESULT CMoxCredential::Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                                   const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* rgcpfd, const FieldStatePair* rgfsp)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::Initialize");
    _cpus = cpus;

    HRESULT hr = S_OK;
    for (DWORD i = 0; SUCCEEDED(hr) && i < FI_NUM_FIELDS; ++i) {
        _rgFieldStatePairs[i] = rgfsp[i];
        hr = CopyFieldDescriptor(rgcpfd[i], &_rgFieldDescriptors[i]);
    }
    if (SUCCEEDED(hr))
        hr = SHStrDupW(L"", &_rgFieldStrings[FI_USERNAME]);
    if (SUCCEEDED(hr))
        hr = SHStrDupW(L"", &_rgFieldStrings[FI_PASSWORD]);
    if (SUCCEEDED(hr))
        hr = SHStrDupW(L"Submit", &_rgFieldStrings[FI_SUBMIT_BUTTON]);
    return hr;
}

IFACEMETHODIMP CMoxCredential::QueryInterface(REFIID riid, void** ppv)
{
    static const QITAB qit[] = {
        QITABENT(CMoxCredential, ICredentialProviderCredential),
        {},
    };
    return QISearch(this, qit, riid, ppv);
}

// LogonUI calls a credential from one thread: plain counting, as the provider does.
IFACEMETHODIMP_(ULONG) CMoxCredential::AddRef()
{
    return ++_cRef;
}

IFACEMETHODIMP_(ULONG) CMoxCredential::Release()
{
    LONG cRef = --_cRef;
    if (cRef == 0)
        delete this;
    return cRef;
}

IFACEMETHODIMP CMoxCredential::Advise(ICredentialProviderCredentialEvents* pcpce)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::Advise");
    if (_pCredentialEvents)
        _pCredentialEvents->Release();
    _pCredentialEvents = pcpce;
    _pCredentialEvents->AddRef();
    return S_OK;
}

IFACEMETHODIMP CMoxCredential::UnAdvise()
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::UnAdvise");
    if (_pCredentialEvents)
        _pCredentialEvents->Release();
    _pCredentialEvents = nullptr;
    return S_OK;
}

// Submits at once unless three failed logons are recorded; then the user types.
IFACEMETHODIMP CMoxCredential::SetSelected(BOOL* pbAutoLogon)
{
    bool full = IsLogonFailCountFull();
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::SetSelected, _dwErrorCount %d", full ? 1 : 0);
    _bAutoLogon = full ? 0 : 1;
    *pbAutoLogon = full ? FALSE : TRUE;
    return S_OK;
}

// Forgets the password and shows its box empty again.
IFACEMETHODIMP CMoxCredential::SetDeselected()
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::SetDeselected");
    if (!_rgFieldStrings[FI_PASSWORD])
        return S_OK;
    FreeFieldString(FI_PASSWORD);
    HRESULT hr = SHStrDupW(L"", &_rgFieldStrings[FI_PASSWORD]);
    if (FAILED(hr))
        return hr;
    if (_pCredentialEvents)
        _pCredentialEvents->SetFieldString(this, FI_PASSWORD, _rgFieldStrings[FI_PASSWORD]);
    return S_OK;
}

IFACEMETHODIMP CMoxCredential::GetFieldState(DWORD dwFieldID, CREDENTIAL_PROVIDER_FIELD_STATE* pcpfs,
                                             CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* pcpfis)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetFieldState");
    HRESULT hr = E_INVALIDARG;
    if (dwFieldID < FI_NUM_FIELDS && pcpfs && pcpfis) {
        *pcpfs = _rgFieldStatePairs[dwFieldID].cpfs;
        *pcpfis = _rgFieldStatePairs[dwFieldID].cpfis;
        hr = S_OK;
    }
    LOG_FORMAT(0, LOG_DEBUG, "hr:%d", static_cast<int>(hr));
    return hr;
}

// The image field holds no string, so asking for it fails in the duplicator.
IFACEMETHODIMP CMoxCredential::GetStringValue(DWORD dwFieldID, PWSTR* ppsz)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetStringValue");
    if (dwFieldID >= FI_NUM_FIELDS || !ppsz)
        return E_INVALIDARG;
    return SHStrDupW(_rgFieldStrings[dwFieldID], ppsz);
}

IFACEMETHODIMP CMoxCredential::GetBitmapValue(DWORD dwFieldID, HBITMAP* phbmp)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetBitmapValue");
    if (dwFieldID != FI_TILEIMAGE || !phbmp)
        return E_INVALIDARG;
    HBITMAP hbmp = LoadBitmapW(g_hinst, MAKEINTRESOURCEW(IDB_TILE_IMAGE));
    if (!hbmp)
        return HRESULT_FROM_WIN32(GetLastError());
    *phbmp = hbmp;
    return S_OK;
}

IFACEMETHODIMP CMoxCredential::GetCheckboxValue(DWORD, BOOL*, PWSTR*)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetCheckboxValue");
    return E_NOTIMPL;
}

// The submit button sits beside the password box.
IFACEMETHODIMP CMoxCredential::GetSubmitButtonValue(DWORD dwFieldID, DWORD* pdwAdjacentTo)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetSubmitButtonValue");
    if (dwFieldID != FI_SUBMIT_BUTTON || !pdwAdjacentTo)
        return E_INVALIDARG;
    *pdwAdjacentTo = FI_PASSWORD;
    return S_OK;
}

IFACEMETHODIMP CMoxCredential::GetComboBoxValueCount(DWORD, DWORD*, DWORD*)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetComboBoxValueCount");
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxCredential::GetComboBoxValueAt(DWORD, DWORD, PWSTR*)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetComboBoxValueAt");
    return E_NOTIMPL;
}

// Only the user name and password boxes take text. A failed copy leaves the field without one.
IFACEMETHODIMP CMoxCredential::SetStringValue(DWORD dwFieldID, PCWSTR psz)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::SetStringValue");
    if (dwFieldID >= FI_NUM_FIELDS)
        return E_INVALIDARG;
    CREDENTIAL_PROVIDER_FIELD_TYPE type = _rgFieldDescriptors[dwFieldID].cpft;
    if (type != CPFT_EDIT_TEXT && type != CPFT_PASSWORD_TEXT)
        return E_INVALIDARG;
    FreeFieldString(dwFieldID);
    return SHStrDupW(psz, &_rgFieldStrings[dwFieldID]);
}

IFACEMETHODIMP CMoxCredential::SetCheckboxValue(DWORD, BOOL)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::SetCheckboxValue");
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxCredential::SetComboBoxSelectedValue(DWORD, DWORD)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::SetComboBoxSelectedValue");
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxCredential::CommandLinkClicked(DWORD)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::CommandLinkClicked");
    return E_NOTIMPL;
}

// Packing the logon and reporting its result are not built yet: fail rather than pretend.
IFACEMETHODIMP CMoxCredential::GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE*,
                                                CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*, PWSTR*,
                                                CREDENTIAL_PROVIDER_STATUS_ICON*)
{
    return E_NOTIMPL;
}

IFACEMETHODIMP CMoxCredential::ReportResult(NTSTATUS, NTSTATUS, PWSTR*, CREDENTIAL_PROVIDER_STATUS_ICON*)
{
    return E_NOTIMPL;
}
