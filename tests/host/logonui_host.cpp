// A stand-in for LogonUI: loads the credential provider DLL from a path and walks it the way
// LogonUI does at logon or unlock, printing what LogonUI would see.
//
//   logonui_host [--dll PATH] [--scenario logon|unlock|changepassword|credui]
//                [--user NAME] [--password TEXT] [--submit]
//                [--result success|logonfailure|disabled|NTSTATUS]
//
// Exit status: 0 when the provider answered every step LogonUI needs, 1 otherwise, 2 on bad usage.
#include <windows.h>
#include <credentialprovider.h>
#include <ntsecapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "CredentialEvents.h"
#include "Guids.h"

namespace {

const GUID kPasswordProviderClsid = {0x60b78e88, 0xead8, 0x445c, {0x9c, 0xfd, 0x0b, 0x87, 0xf7, 0x4e, 0xa6, 0xcd}};

struct Options {
    std::wstring dll;
    CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario = CPUS_LOGON;
    std::wstring user, password;
    bool haveUser = false, havePassword = false, submit = false;
    NTSTATUS result = 0;
};

const char* ScenarioName(CREDENTIAL_PROVIDER_USAGE_SCENARIO s)
{
    switch (s) {
    case CPUS_LOGON: return "logon";
    case CPUS_UNLOCK_WORKSTATION: return "unlock";
    case CPUS_CHANGE_PASSWORD: return "changepassword";
    case CPUS_CREDUI: return "credui";
    default: return "other";
    }
}

bool Parse(int argc, wchar_t** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto value = [&](std::wstring* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::wstring v;
        if (a == L"--dll") {
            if (!value(&o->dll)) return false;
        } else if (a == L"--scenario") {
            if (!value(&v)) return false;
            if (v == L"logon") o->scenario = CPUS_LOGON;
            else if (v == L"unlock") o->scenario = CPUS_UNLOCK_WORKSTATION;
            else if (v == L"changepassword") o->scenario = CPUS_CHANGE_PASSWORD;
            else if (v == L"credui") o->scenario = CPUS_CREDUI;
            else return false;
        } else if (a == L"--user") {
            if (!value(&o->user)) return false;
            o->haveUser = true;
        } else if (a == L"--password") {
            if (!value(&o->password)) return false;
            o->havePassword = true;
        } else if (a == L"--submit") {
            o->submit = true;
        } else if (a == L"--result") {
            if (!value(&v)) return false;
            if (v == L"success") o->result = 0;
            else if (v == L"logonfailure") o->result = static_cast<NTSTATUS>(0xC000006D);
            else if (v == L"disabled") o->result = static_cast<NTSTATUS>(0xC0000072);
            else o->result = static_cast<NTSTATUS>(wcstoul(v.c_str(), nullptr, 0));
        } else {
            return false;
        }
    }
    if (o->dll.empty()) {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        o->dll.assign(path, n);
        o->dll = o->dll.substr(0, o->dll.find_last_of(L"\\/") + 1) + L"Quorlin64.dll";
    }
    return true;
}

void Wipe(std::wstring& s)
{
    SecureZeroMemory(&s[0], s.size() * sizeof(wchar_t));
    s.clear();
}

bool Check(const char* step, HRESULT hr)
{
    std::printf("%s: 0x%08lX\n", step, static_cast<unsigned long>(hr));
    return SUCCEEDED(hr);
}

std::wstring PackedString(const BYTE* base, ULONG size, const UNICODE_STRING& s)
{
    ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(s.Buffer);
    if (offset > size || s.Length > size - offset)
        return L"<out of bounds>";
    return std::wstring(reinterpret_cast<const wchar_t*>(base + offset), s.Length / sizeof(wchar_t));
}

void PrintSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& cpcs)
{
    wchar_t clsid[64];
    StringFromGUID2(cpcs.clsidCredentialProvider, clsid, 64);
    std::printf("serialization: package %lu, class %s, %lu bytes\n", cpcs.ulAuthenticationPackage,
                Utf8(clsid).c_str(), cpcs.cbSerialization);
    if (cpcs.cbSerialization < sizeof(KERB_INTERACTIVE_UNLOCK_LOGON) || !cpcs.rgbSerialization)
        return;
    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    memcpy(&kiul, cpcs.rgbSerialization, sizeof kiul);
    const KERB_INTERACTIVE_LOGON& k = kiul.Logon;
    std::printf("logon: message type %d, domain \"%s\", user \"%s\", password %u bytes\n", k.MessageType,
                Utf8(PackedString(cpcs.rgbSerialization, cpcs.cbSerialization, k.LogonDomainName).c_str()).c_str(),
                Utf8(PackedString(cpcs.rgbSerialization, cpcs.cbSerialization, k.UserName).c_str()).c_str(),
                k.Password.Length);
}

// Frees what LogonUI owns after a serialization: the packed block holds a password.
void FreeSerialization(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& cpcs)
{
    if (cpcs.rgbSerialization) {
        SecureZeroMemory(cpcs.rgbSerialization, cpcs.cbSerialization);
        CoTaskMemFree(cpcs.rgbSerialization);
    }
    cpcs.rgbSerialization = nullptr;
}

bool WalkFields(ICredentialProvider* provider, ICredentialProviderCredential* credential)
{
    DWORD count = 0;
    if (!Check("GetFieldDescriptorCount", provider->GetFieldDescriptorCount(&count)))
        return false;
    std::printf("fields: %lu\n", count);
    for (DWORD i = 0; i < count; ++i) {
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* fd = nullptr;
        if (!Check("GetFieldDescriptorAt", provider->GetFieldDescriptorAt(i, &fd)))
            return false;
        std::printf("field %lu: type %d, label \"%s\"\n", fd->dwFieldID, fd->cpft, Utf8(fd->pszLabel).c_str());
        CREDENTIAL_PROVIDER_FIELD_TYPE type = fd->cpft;
        DWORD id = fd->dwFieldID;
        CoTaskMemFree(fd->pszLabel);
        CoTaskMemFree(fd);
        if (!credential)
            continue;

        CREDENTIAL_PROVIDER_FIELD_STATE state;
        CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE istate;
        if (SUCCEEDED(credential->GetFieldState(id, &state, &istate)))
            std::printf("field %lu: state %d, interactive %d\n", id, state, istate);
        if (type == CPFT_TILE_IMAGE) {
            HBITMAP bmp = nullptr;
            if (Check("GetBitmapValue", credential->GetBitmapValue(id, &bmp)) && bmp) {
                BITMAP info{};
                GetObjectW(bmp, sizeof info, &info);
                std::printf("field %lu: bitmap %ldx%ld\n", id, info.bmWidth, info.bmHeight);
                DeleteObject(bmp);
            }
        } else if (type == CPFT_SUBMIT_BUTTON) {
            DWORD adjacent = 0;
            if (Check("GetSubmitButtonValue", credential->GetSubmitButtonValue(id, &adjacent)))
                std::printf("field %lu: submit beside %lu\n", id, adjacent);
        } else {
            PWSTR value = nullptr;
            if (Check("GetStringValue", credential->GetStringValue(id, &value)) && value) {
                if (type == CPFT_PASSWORD_TEXT)
                    std::printf("field %lu: value of %zu characters\n", id, wcslen(value));
                else
                    std::printf("field %lu: value \"%s\"\n", id, Utf8(value).c_str());
                SecureZeroMemory(value, wcslen(value) * sizeof(wchar_t));
                CoTaskMemFree(value);
            }
        }
    }
    return true;
}

bool Logon(ICredentialProvider* provider, Options& o)
{
    DWORD count = 0, defaultIndex = 0;
    BOOL autoLogonWithDefault = FALSE;
    if (!Check("GetCredentialCount", provider->GetCredentialCount(&count, &defaultIndex, &autoLogonWithDefault)))
        return false;
    std::printf("credentials: %lu, default %lu, auto logon with default %d\n", count, defaultIndex,
                autoLogonWithDefault);
    if (count == 0)
        return WalkFields(provider, nullptr);

    ICredentialProviderCredential* credential = nullptr;
    if (!Check("GetCredentialAt", provider->GetCredentialAt(0, &credential)))
        return false;
    CredentialEvents events;
    bool ok = Check("Advise", credential->Advise(&events)) && WalkFields(provider, credential);

    if (ok && o.haveUser)
        ok = Check("SetStringValue(user)", credential->SetStringValue(1, o.user.c_str()));
    if (ok && o.havePassword)
        ok = Check("SetStringValue(password)", credential->SetStringValue(2, o.password.c_str()));

    BOOL autoLogon = FALSE;
    if (ok)
        ok = Check("SetSelected", credential->SetSelected(&autoLogon));
    if (ok)
        std::printf("auto logon: %d\n", autoLogon);

    if (ok && (autoLogon || o.submit)) {
        CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION cpcs{};
        PWSTR status = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
        ok = Check("GetSerialization", credential->GetSerialization(&response, &cpcs, &status, &icon));
        if (ok) {
            std::printf("response: %d\n", response);
            if (response == CPGSR_RETURN_CREDENTIAL_FINISHED)
                PrintSerialization(cpcs);
        }
        FreeSerialization(cpcs);
        CoTaskMemFree(status);

        // LogonUI hands the serialization to the LSA and reports what it answered.
        if (ok && response == CPGSR_RETURN_CREDENTIAL_FINISHED) {
            status = nullptr;
            icon = CPSI_NONE;
            ok = Check("ReportResult", credential->ReportResult(o.result, 0, &status, &icon));
            if (ok)
                std::printf("status: \"%s\", icon %d\n", Utf8(status).c_str(), icon);
            CoTaskMemFree(status);
        }
    }

    if (ok)
        ok = Check("SetDeselected", credential->SetDeselected());
    Check("UnAdvise", credential->UnAdvise());
    credential->Release();
    if (events.Count() != 0)
        std::printf("events sink still referenced: %ld\n", events.Count());
    return ok;
}

int Run(Options& o)
{
    std::printf("dll: %s\n", Utf8(o.dll.c_str()).c_str());
    HMODULE dll = LoadLibraryW(o.dll.c_str());
    if (!dll) {
        std::printf("LoadLibraryW: error %lu\n", GetLastError());
        return 1;
    }
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    bool ok = getClassObject && canUnloadNow;

    IClassFactory* factory = nullptr;
    ICredentialProvider* provider = nullptr;
    if (ok)
        ok = Check("DllGetClassObject", getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    if (ok)
        ok = Check("CreateInstance", factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)));

    if (ok) {
        // LogonUI first asks every filter which providers to show.
        ICredentialProviderFilter* filter = nullptr;
        if (SUCCEEDED(provider->QueryInterface(IID_ICredentialProviderFilter, reinterpret_cast<void**>(&filter)))) {
            GUID providers[] = {CLSID_CMoxProvider, kPasswordProviderClsid};
            BOOL allow[] = {TRUE, TRUE};
            if (Check("Filter", filter->Filter(o.scenario, 0, providers, allow, 2)))
                std::printf("filter: own provider %s, password provider %s\n", allow[0] ? "shown" : "hidden",
                            allow[1] ? "shown" : "hidden");
            filter->Release();
        }
        std::printf("scenario: %s\n", ScenarioName(o.scenario));
        HRESULT hr = provider->SetUsageScenario(o.scenario, 0);
        Check("SetUsageScenario", hr);
        // A provider that declines the scenario is simply not shown.
        if (SUCCEEDED(hr))
            ok = Logon(provider, o);
        provider->Release();
    }
    if (factory)
        factory->Release();
    if (canUnloadNow)
        std::printf("DllCanUnloadNow: 0x%08lX\n", static_cast<unsigned long>(canUnloadNow()));
    FreeLibrary(dll);
    return ok ? 0 : 1;
}

}  // namespace

std::string Utf8(PCWSTR text)
{
    if (!text)
        return "(null)";
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

int wmain(int argc, wchar_t** argv)
{
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: logonui_host [--dll PATH] [--scenario logon|unlock|changepassword|credui] "
                             "[--user NAME] [--password TEXT] [--submit] [--result success|logonfailure|disabled|NTSTATUS]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = Run(o);
    Wipe(o.password);
    CoUninitialize();
    std::fflush(stdout);
    return rc;
}
