// The one tile LogonUI shows at logon and unlock: image, user name, password and submit button.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

#include "FieldTable.h"
#include "UserInfo.h"

// Holds the field strings that LogonUI reads and edits, and turns them, or a stored account, into
// a packed Kerberos logon. Initialize must succeed before the fields are used. SetSelected then
// chooses between stored account and typed text, GetSerialization acts on that choice, and
// ReportResult updates the failure count that the next SetSelected consults.
class CMoxCredential : public ICredentialProviderCredential
{
public:
    explicit CMoxCredential(BOOL isLockAction);

    // Call it once: a second call would overwrite the string pointers without freeing them.
    HRESULT Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* rgcpfd,
                       const FieldStatePair* rgfsp);

    // IUnknown
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    // ICredentialProviderCredential
    IFACEMETHODIMP Advise(ICredentialProviderCredentialEvents* pcpce) override;
    IFACEMETHODIMP UnAdvise() override;
    IFACEMETHODIMP SetSelected(BOOL* pbAutoLogon) override;
    IFACEMETHODIMP SetDeselected() override;
    IFACEMETHODIMP GetFieldState(DWORD dwFieldID, CREDENTIAL_PROVIDER_FIELD_STATE* pcpfs,
                                 CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* pcpfis) override;
    IFACEMETHODIMP GetStringValue(DWORD dwFieldID, PWSTR* ppsz) override;
    IFACEMETHODIMP GetBitmapValue(DWORD dwFieldID, HBITMAP* phbmp) override;
    IFACEMETHODIMP GetCheckboxValue(DWORD dwFieldID, BOOL* pbChecked, PWSTR* ppszLabel) override;
    IFACEMETHODIMP GetSubmitButtonValue(DWORD dwFieldID, DWORD* pdwAdjacentTo) override;
    IFACEMETHODIMP GetComboBoxValueCount(DWORD dwFieldID, DWORD* pcItems, DWORD* pdwSelectedItem) override;
    IFACEMETHODIMP GetComboBoxValueAt(DWORD dwFieldID, DWORD dwItem, PWSTR* ppszItem) override;
    IFACEMETHODIMP SetStringValue(DWORD dwFieldID, PCWSTR psz) override;
    IFACEMETHODIMP SetCheckboxValue(DWORD dwFieldID, BOOL bChecked) override;
    IFACEMETHODIMP SetComboBoxSelectedValue(DWORD dwFieldID, DWORD dwSelectedItem) override;
    IFACEMETHODIMP CommandLinkClicked(DWORD dwFieldID) override;
    // Wraps Serialize so that no C++ exception crosses the COM boundary: bad_alloc becomes
    // E_OUTOFMEMORY, others E_UNEXPECTED.
    IFACEMETHODIMP GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* pcpgsr,
                                    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs,
                                    PWSTR* ppszOptionalStatusText,
                                    CREDENTIAL_PROVIDER_STATUS_ICON* pcpsiOptionalStatusIcon) override;
    // Status 0xC000006E with substatus 0xC0000072 gives the disabled-account text and a warning
    // icon; with another substatus no row matches, so the text stays null and the icon CPSI_NONE.
    IFACEMETHODIMP ReportResult(NTSTATUS ntsStatus, NTSTATUS ntsSubstatus, PWSTR* ppszOptionalStatusText,
                                CREDENTIAL_PROVIDER_STATUS_ICON* pcpsiOptionalStatusIcon) override;

    // What the serialization decides on; read-only views for the code that links the class.
    BOOL IsLockAction() const { return _bIsLockAction; }
    BOOL IsAutoLogon() const { return _bAutoLogon; }

    // TRUE unless a process of the product's suspend window ("vurIduduvuzSuspenWnd.exe", in any
    // letter case) runs.
    BOOL IsSuspendWndProcessAbsent();

private:
    virtual ~CMoxCredential();  // only Release destroys a credential
    // Nulls the slot after freeing, so repeating it is harmless; the caller checks the index.
    void FreeFieldString(DWORD dwFieldID);
    // An empty user name left in pAccount makes Serialize fall back to the typed text.
    void LoadStoredAccount(UserInfo* pAccount);
    HRESULT Serialize(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* pcpgsr,
                      CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs);

    LONG _cRef;
    CREDENTIAL_PROVIDER_USAGE_SCENARIO _cpus;
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR _rgFieldDescriptors[FI_NUM_FIELDS];
    FieldStatePair _rgFieldStatePairs[FI_NUM_FIELDS];
    // Indexed by field ID; each non-null string is owned here and comes from the COM task
    // allocator.
    PWSTR _rgFieldStrings[FI_NUM_FIELDS];
    ICredentialProviderCredentialEvents* _pCredentialEvents;
    BOOL _bIsLockAction;
    // Set anew by each SetSelected; while 0, Serialize skips LoadStoredAccount.
    BOOL _bAutoLogon;
};
