// The events sink that LogonUI hands a credential: prints every event it receives.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

#include <cstdio>
#include <string>

std::string Utf8(PCWSTR text);

// The owner of this object, not its reference count, decides how long it lives, so it must outlast
// every reference a credential takes in Advise. Apart from OnCreatingWindow, each notification
// prints one line starting with "event: ", a prefix that the host tests search for and count, and
// all of them report success to the credential.
class CredentialEvents : public ICredentialProviderCredentialEvents
{
public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredentialEvents) {
            *ppv = static_cast<ICredentialProviderCredentialEvents*>(this);
            // A pointer handed out by QueryInterface carries its own reference, which the receiver
            // has to release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&_cRef); }
    // Reaching zero deletes nothing; the count serves for checking alone.
    IFACEMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&_cRef); }  // lives on the stack

    IFACEMETHODIMP SetFieldState(ICredentialProviderCredential*, DWORD id, CREDENTIAL_PROVIDER_FIELD_STATE s) override
    {
        std::printf("event: SetFieldState %lu %d\n", id, s);
        return S_OK;
    }
    IFACEMETHODIMP SetFieldInteractiveState(ICredentialProviderCredential*, DWORD id,
                                            CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE s) override
    {
        std::printf("event: SetFieldInteractiveState %lu %d\n", id, s);
        return S_OK;
    }
    // A null text for the password box is printed as 0 characters, the same as an empty one.
    IFACEMETHODIMP SetFieldString(ICredentialProviderCredential*, DWORD id, LPCWSTR psz) override
    {
        // The password box is only ever reported by length.
        if (id == 2)
            std::printf("event: SetFieldString %lu (%zu characters)\n", id, psz ? wcslen(psz) : 0);
        else
            std::printf("event: SetFieldString %lu \"%s\"\n", id, Utf8(psz).c_str());
        return S_OK;
    }
    // The label is left out of the printed line.
    IFACEMETHODIMP SetFieldCheckbox(ICredentialProviderCredential*, DWORD id, BOOL b, LPCWSTR) override
    {
        std::printf("event: SetFieldCheckbox %lu %d\n", id, b);
        return S_OK;
    }
    // The bitmap handle is neither printed nor freed here.
    IFACEMETHODIMP SetFieldBitmap(ICredentialProviderCredential*, DWORD id, HBITMAP) override
    {
        std::printf("event: SetFieldBitmap %lu\n", id);
        return S_OK;
    }
    IFACEMETHODIMP SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD id, DWORD item) override
    {
        std::printf("event: SetFieldComboBoxSelectedItem %lu %lu\n", id, item);
        return S_OK;
    }
    IFACEMETHODIMP DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD id, DWORD item) override
    {
        std::printf("event: DeleteFieldComboBoxItem %lu %lu\n", id, item);
        return S_OK;
    }
    // The item's text is not printed, just the field it was added to.
    IFACEMETHODIMP AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD id, LPCWSTR) override
    {
        std::printf("event: AppendFieldComboBoxItem %lu\n", id);
        return S_OK;
    }
    IFACEMETHODIMP SetFieldSubmitButton(ICredentialProviderCredential*, DWORD id, DWORD adjacent) override
    {
        std::printf("event: SetFieldSubmitButton %lu %lu\n", id, adjacent);
        return S_OK;
    }
    // Answers that there is no owner window, and prints no event.
    IFACEMETHODIMP OnCreatingWindow(HWND* phwndOwner) override
    {
        *phwndOwner = nullptr;
        return S_OK;
    }

    // References still held by others. Anything above zero once the credential has been unadvised
    // means that it kept the sink.
    LONG Count() const { return _cRef; }

private:
    // Starts at zero, not at the usual one, because the owner holds no counted reference.
    LONG _cRef = 0;
};
