// An events sink that counts its references and records the field strings it is sent.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

#include <string>
#include <utility>
#include <vector>

// Made for a test's stack: Release only counts and does not delete, so the object must outlive
// whoever still holds it. The counters and recorded strings are public for tests to read directly.
class CountingEvents : public ICredentialProviderCredentialEvents
{
public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredentialEvents) {
            *ppv = static_cast<ICredentialProviderCredentialEvents*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Also reached from QueryInterface, so an interface handed out there shows up in refs and
    // addRefs.
    IFACEMETHODIMP_(ULONG) AddRef() override
    {
        ++addRefs;
        return ++refs;
    }
    IFACEMETHODIMP_(ULONG) Release() override
    {
        ++releases;
        return --refs;
    }

    IFACEMETHODIMP SetFieldString(ICredentialProviderCredential* pcpc, DWORD id, LPCWSTR psz) override
    {
        // A null text is stored as "(null)", which keeps it apart from an empty string; building a
        // std::wstring from null would be undefined.
        strings.emplace_back(id, psz ? psz : L"(null)");
        sender = pcpc;
        return S_OK;
    }
    IFACEMETHODIMP SetFieldState(ICredentialProviderCredential*, DWORD, CREDENTIAL_PROVIDER_FIELD_STATE) override
    {
        return Other();
    }
    IFACEMETHODIMP SetFieldInteractiveState(ICredentialProviderCredential*, DWORD,
                                            CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE) override
    {
        return Other();
    }
    IFACEMETHODIMP SetFieldCheckbox(ICredentialProviderCredential*, DWORD, BOOL, LPCWSTR) override { return Other(); }
    IFACEMETHODIMP SetFieldBitmap(ICredentialProviderCredential*, DWORD, HBITMAP) override { return Other(); }
    IFACEMETHODIMP SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD, DWORD) override
    {
        return Other();
    }
    IFACEMETHODIMP DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD, DWORD) override { return Other(); }
    IFACEMETHODIMP AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD, LPCWSTR) override { return Other(); }
    IFACEMETHODIMP SetFieldSubmitButton(ICredentialProviderCredential*, DWORD, DWORD) override { return Other(); }
    IFACEMETHODIMP OnCreatingWindow(HWND* phwnd) override
    {
        *phwnd = nullptr;
        return Other();
    }

    // refs equals addRefs minus releases. It starts at 0, not 1, because the test's own hold is
    // not counted: 0 at the end means the code under test gave everything back.
    LONG refs = 0, addRefs = 0, releases = 0;
    int otherEvents = 0;
    std::vector<std::pair<DWORD, std::wstring>> strings;
    // Sender of the latest string event, kept without AddRef: compare it, do not call through it.
    ICredentialProviderCredential* sender = nullptr;

private:
    // Shared end of the events whose arguments are not kept; one total lets a test assert that
    // none came.
    HRESULT Other()
    {
        ++otherEvents;
        return S_OK;
    }
};
