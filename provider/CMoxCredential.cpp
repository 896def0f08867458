#include "CMoxCredential.h"

#include <shlwapi.h>
#include <tlhelp32.h>

#include <new>
#include <string>

#include "Dll.h"
#include "FieldDescriptorCopy.h"
#include "Guids.h"
#include "KerbLogonPacking.h"
#include "LogonFailCount.h"
#include "MemoryOwners.h"
#include "NegotiatePackage.h"
#include "PasswordProtection.h"
#include "SiblingLibrary.h"
#include "SwitchMgr.h"
#include "TextHelpers.h"
#include "UserConfigMgr.h"
#include "UserInfo.h"
#include "Win32Result.h"
#include "WinHandles.h"
#include "logbook"
#include "resource.h"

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

// Field strings may hold a password: the owner zeroes the text before it frees it.
void CMoxCredential::FreeFieldString(DWORD dwFieldID)
{
    const CoTaskSecret field = CoTaskSecret::FromString(_rgFieldStrings[dwFieldID]);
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
        return FailureFromLastError();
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

namespace {

constexpr NTSTATUS kStatusLogonFailure = static_cast<NTSTATUS>(0xC000006D);
constexpr NTSTATUS kStatusAccountRestriction = static_cast<NTSTATUS>(0xC000006E);
constexpr NTSTATUS kStatusAccountDisabled = static_cast<NTSTATUS>(0xC0000072);

// The logon results that the tile turns into a message; a row matches status and substatus.
struct StatusRow {
    NTSTATUS ntsStatus;
    NTSTATUS ntsSubstatus;
    PCWSTR pwzText;
    CREDENTIAL_PROVIDER_STATUS_ICON cpsi;
};

const StatusRow s_rgLogonStatus[] = {
    {kStatusLogonFailure, 0, L"Incorrect password or username.", CPSI_ERROR},
    {kStatusAccountRestriction, kStatusAccountDisabled, L"The account is disabled.", CPSI_WARNING},
};

}  // namespace

// The stored account of the current network desktop, asked of the user configuration only while
// the tile logs on by itself; the sibling library runs first where it must.
void CMoxCredential::LoadStoredAccount(UserInfo* pAccount)
{
    CSwitchMgr* pSwitcher = CSwitchMgr::GetInstance();
    CUserConfigMgr* pConfig = CUserConfigMgr::GetInstance();

    const bool bStart = _bIsLockAction ? true : !pSwitcher->IsAnyLogonNetUser();
    LOG_FORMAT(0, LOG_DEBUG, "IsAnyLogonNetUser result = %d, is lock action %d", bStart ? 1 : 0,
               static_cast<int>(_bIsLockAction));

    // While the sibling library's event exists, the library has done its part already.
    util::UniqueHandle event = util::MakeHandle(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\VanterelOK"));
    if (bStart && !event) {
        // Without a registered install folder there is no library to run: never one found by
        // the loader's search order.
        std::wstring strFolder;
        if (pConfig->GetCurModuleDir(&strFolder) >= 0 && !strFolder.empty())
            RunSiblingLibrary(SiblingLibraryPath(strFolder));
    }
    event.reset();

    const int32_t nType = pConfig->GetSwtType(IsSuspendWndProcessAbsent() ? L"defaultuser" : L"type");
    pConfig->GetUserInfoBySwtType(nType, pAccount);
    LOG_FORMAT(0, LOG_DEBUG, "GetUserInfoBySwtType type = %d username = %S", static_cast<int>(nType),
               pAccount->strUserName.c_str());
}

// The stored account of the current network desktop when the tile logs on by itself and one is
// stored, else what was typed; the computer name is the domain of every logon. The response and
// the serialization are written only when everything succeeded.
HRESULT CMoxCredential::Serialize(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* pcpgsr,
                                  CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs)
{
    UserInfo account;
    if (_bAutoLogon)
        LoadStoredAccount(&account);

    wchar_t wszComputerName[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD cch = ARRAYSIZE(wszComputerName);
    if (!GetComputerNameW(wszComputerName, &cch))
        return FailureFromLastError();

    PWSTR pwzProtected = nullptr;
    HRESULT hr = ProtectPasswordIfNeeded(_rgFieldStrings[FI_PASSWORD], _cpus, &pwzProtected);
    CoTaskSecret protectedPassword = CoTaskSecret::FromString(pwzProtected);
    PCWSTR pwzTypedUser = _rgFieldStrings[FI_USERNAME];
    LOG_FORMAT(0, LOG_DEBUG, "GetSerialization username = %S", pwzTypedUser ? pwzTypedUser : L"");
    if (FAILED(hr))
        return hr;

    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    if (account.strUserName.empty())
        hr = InitKerbUnlockLogon(wszComputerName, pwzTypedUser, protectedPassword.Str(), _cpus, &kiul);
    else  // a stored password goes as it is stored
        hr = InitKerbUnlockLogon(wszComputerName, account.strUserName.c_str(), account.strPwd.c_str(), _cpus, &kiul);
    if (FAILED(hr))
        return hr;

    BYTE* rgbPacked = nullptr;
    DWORD cbPacked = 0;
    hr = PackKerbUnlockLogon(kiul, &rgbPacked, &cbPacked);
    if (FAILED(hr))
        return hr;
    // The packed block holds the password: a block that LogonUI does not take is zeroed and freed.
    CoTaskSecret packed(rgbPacked, cbPacked);

    ULONG ulAuthPackage = 0;
    hr = GetNegotiatePackage(&ulAuthPackage);
    if (FAILED(hr))
        return hr;

    pcpcs->ulAuthenticationPackage = ulAuthPackage;
    pcpcs->clsidCredentialProvider = CLSID_CMoxProvider;
    pcpcs->cbSerialization = cbPacked;
    pcpcs->rgbSerialization = static_cast<BYTE*>(packed.Release());
    *pcpgsr = CPGSR_RETURN_CREDENTIAL_FINISHED;
    return S_OK;
}

IFACEMETHODIMP CMoxCredential::GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* pcpgsr,
                                                CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs,
                                                PWSTR* /*ppszOptionalStatusText*/,
                                                CREDENTIAL_PROVIDER_STATUS_ICON* /*pcpsiOptionalStatusIcon*/)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::GetSerialization");
    try {
        return Serialize(pcpgsr, pcpcs);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// A failure counts and empties the password box; a success clears the count.
IFACEMETHODIMP CMoxCredential::ReportResult(NTSTATUS ntsStatus, NTSTATUS ntsSubstatus, PWSTR* ppszOptionalStatusText,
                                            CREDENTIAL_PROVIDER_STATUS_ICON* pcpsiOptionalStatusIcon)
{
    LOG_FORMAT(0, LOG_DEBUG, "CMoxCredential::ReportResult");
    *ppszOptionalStatusText = nullptr;
    *pcpsiOptionalStatusIcon = CPSI_NONE;

    for (const StatusRow& row : s_rgLogonStatus) {
        if (row.ntsStatus != ntsStatus || row.ntsSubstatus != ntsSubstatus)
            continue;
        if (SUCCEEDED(SHStrDupW(row.pwzText, ppszOptionalStatusText)))
            *pcpsiOptionalStatusIcon = row.cpsi;
        break;
    }

    if (FAILED(HRESULT_FROM_NT(ntsStatus))) {
        AddLogonFailCount();
        if (_pCredentialEvents)
            _pCredentialEvents->SetFieldString(this, FI_PASSWORD, L"");
    } else {
        ClearLogonFailCount();
    }
    return S_OK;
}

// The product's suspend window decides which key names the current network desktop.
BOOL CMoxCredential::IsSuspendWndProcessAbsent()
{
    util::UniqueHandle snapshot = util::MakeHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return TRUE;
    BOOL bAbsent = TRUE;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL bMore = Process32FirstW(snapshot.get(), &pe); bMore; bMore = Process32NextW(snapshot.get(), &pe))
        if (EqualsAsciiNoCase(pe.szExeFile, L"vurIduduvuzSuspenWnd.exe"))
            bAbsent = FALSE;
    return bAbsent;
}
