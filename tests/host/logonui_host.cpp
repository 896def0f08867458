// A stand-in for LogonUI: imports the provider's registration into the registry, creates the
// registered filters and providers through COM as LogonUI does, and walks the provider and its
// tile at logon and at unlock, printing what LogonUI would see.
//
//   logonui_host [--registration FILE | --dll PATH] [--scenario logon|unlock|changepassword|credui]
//                [--user NAME] [--password TEXT] [--submit]
//                [--result success|logonfailure|disabled|NTSTATUS] [--substatus NTSTATUS]
//                [--session ID:USER]... [--expect-password TEXT] [--dump] [--fail-computer-name]
//                [--fail-package] [--fail-protect] [--fail-is-protected] [--old-loader]
//                [--watch-secret TEXT]... [--watch-memory]
//
// Without --scenario it walks a logon and then an unlock, each with a provider of its own.
// --dll loads the DLL from a path and uses its DllGetClassObject instead of the registration.
//
// What Wine lacks is put in place for the loaded DLL without changing it: its imports of the
// credential protection and of the LSA package look-up are pointed at the stand-ins, and the
// session stand-ins are used when WINEDLLOVERRIDES asks for native ones: wtsapi32.dll in the
// folder "sessions" beside this program, loaded first by its path, and winsta.dll in the system
// folder (where the test run and scripts/run-host.sh put it). --session tells the wtsapi32
// stand-in which users have sessions. The serialization is printed decoded, the password only
// as its length and whether it is protected; --expect-password says whether it equals a text,
// --dump prints the packed bytes in hex up to the password, --fail-computer-name makes the
// DLL's GetComputerNameW fail, --fail-package its look-up of the "Negotiate" package,
// --fail-protect its CredProtectW and --fail-is-protected its CredIsProtectedW; --old-loader
// gives the DLL the loader of a Windows 7 without its loader update, whose LoadLibraryExW
// refuses every LOAD_LIBRARY_SEARCH_ flag with ERROR_INVALID_PARAMETER. After every
// serialization the response is printed, "untouched" while it holds what it held before the
// call, and a failed one that left anything in the serialization says so.
// --watch-secret counts the task-memory blocks freed while they hold the text (or its protected
// form), and the DLL's heap blocks freed while they hold it (in UTF-16, the code page or UTF-8),
// printed at the end: a password freed without being overwritten first. --watch-memory counts
// the task-memory blocks made from before the DLL is loaded and still there once it is unloaded.
//
// Exit status: 0 when the provider answered every step LogonUI needs, 1 otherwise, 2 on bad usage.
#include <windows.h>
#include <credentialprovider.h>
#include <ntsecapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "CredProtectionStandIn.h"
#include "CredentialEvents.h"
#include "Guids.h"
#include "IatPatch.h"
#include "LsaPackageStandIn.h"
#include "OldLoader.h"
#include "SecretHeapSpy.h"
#include "SecretMallocSpy.h"
#include "SessionStandins.h"
#include "TestPaths.h"
#include "WinHandles.h"

namespace {

// Windows' own password provider: what LogonUI would show beside ours without the filter.
const GUID kPasswordProviderClsid = {0x60b78e88, 0xead8, 0x445c, {0x9c, 0xfd, 0x0b, 0x87, 0xf7, 0x4e, 0xa6, 0xcd}};

const wchar_t kProvidersKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers";
const wchar_t kFiltersKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Provider Filters";

struct Options {
    std::wstring dll, registration;
    std::vector<CREDENTIAL_PROVIDER_USAGE_SCENARIO> scenarios;
    std::optional<std::wstring> user, password, expectPassword;  // set when given, if only to ""
    bool submit = false;
    NTSTATUS result = 0, substatus = 0;
    std::vector<std::pair<DWORD, std::wstring>> sessions;
    bool dump = false, failComputerName = false, failPackage = false, failProtect = false, failIsProtected = false;
    bool oldLoader = false;
    std::vector<std::wstring> secrets;
    bool watchMemory = false;
};

// The heap spy of --watch-secret, attached to the DLL when the stand-ins are put in place.
testsupport::SecretHeapSpy* g_heapSpy = nullptr;

NTSTATUS ParseStatus(const std::wstring& v)
{
    return static_cast<NTSTATUS>(wcstoul(v.c_str(), nullptr, 0));
}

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

// The options that take no value.
const struct {
    const wchar_t* name;
    bool Options::*flag;
} kFlags[] = {
    {L"--submit", &Options::submit},
    {L"--dump", &Options::dump},
    {L"--fail-computer-name", &Options::failComputerName},
    {L"--fail-package", &Options::failPackage},
    {L"--fail-protect", &Options::failProtect},
    {L"--fail-is-protected", &Options::failIsProtected},
    {L"--old-loader", &Options::oldLoader},
    {L"--watch-memory", &Options::watchMemory},
};

// The option of that name that takes no value, or null.
bool* FlagOf(Options* o, const std::wstring& name)
{
    for (const auto& f : kFlags)
        if (name == f.name) return &(o->*f.flag);
    return nullptr;
}

bool Parse(int argc, wchar_t** argv, Options* o)
{
    // The watched texts go straight into their place, with room for all of them: a copy left
    // unwiped in this program's heap would be found by the heap spy in a later block of the
    // DLL that happens to reuse the memory.
    o->secrets.reserve(static_cast<size_t>(argc));
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        auto value = [&](std::wstring* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::wstring v;
        if (bool* flag = FlagOf(o, a)) {
            *flag = true;
        } else if (a == L"--dll") {
            if (!value(&o->dll)) return false;
        } else if (a == L"--registration") {
            if (!value(&o->registration)) return false;
        } else if (a == L"--scenario") {
            if (!value(&v)) return false;
            if (v == L"logon") o->scenarios.push_back(CPUS_LOGON);
            else if (v == L"unlock") o->scenarios.push_back(CPUS_UNLOCK_WORKSTATION);
            else if (v == L"changepassword") o->scenarios.push_back(CPUS_CHANGE_PASSWORD);
            else if (v == L"credui") o->scenarios.push_back(CPUS_CREDUI);
            else return false;
        } else if (a == L"--user") {
            if (!value(&o->user.emplace())) return false;
        } else if (a == L"--password") {
            if (!value(&o->password.emplace())) return false;
        } else if (a == L"--result") {
            if (!value(&v)) return false;
            if (v == L"success") o->result = 0;
            else if (v == L"logonfailure") o->result = static_cast<NTSTATUS>(0xC000006D);
            else if (v == L"disabled") {
                // An account restriction whose substatus names the disabled account.
                o->result = static_cast<NTSTATUS>(0xC000006E);
                o->substatus = static_cast<NTSTATUS>(0xC0000072);
            } else o->result = ParseStatus(v);
        } else if (a == L"--substatus") {
            if (!value(&v)) return false;
            o->substatus = ParseStatus(v);
        } else if (a == L"--session") {
            if (!value(&v)) return false;
            size_t colon = v.find(L':');
            if (colon == std::wstring::npos || colon == 0) return false;
            o->sessions.emplace_back(wcstoul(v.substr(0, colon).c_str(), nullptr, 10), v.substr(colon + 1));
        } else if (a == L"--expect-password") {
            if (!value(&o->expectPassword.emplace())) return false;
        } else if (a == L"--watch-secret") {
            if (!value(&o->secrets.emplace_back())) return false;
        } else {
            return false;
        }
    }
    if (!o->dll.empty() && !o->registration.empty())
        return false;
    if (o->dll.empty() && o->registration.empty())
        o->registration = testsupport::ProgramDir() + L"Quorlin64.reg";
    if (o->scenarios.empty())
        o->scenarios = {CPUS_LOGON, CPUS_UNLOCK_WORKSTATION};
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

std::string GuidText(const GUID& g)
{
    wchar_t text[64];
    StringFromGUID2(g, text, 64);
    return Utf8(text);
}

std::wstring PackedString(const BYTE* base, ULONG size, const UNICODE_STRING& s)
{
    ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(s.Buffer);
    if (offset > size || s.Length > size - offset)
        return L"<out of bounds>";
    return std::wstring(reinterpret_cast<const wchar_t*>(base + offset), s.Length / sizeof(wchar_t));
}

std::string Hex(const BYTE* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The packed logon as the LSA would read it; the password is never shown.
void PrintSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& cpcs, const Options& o)
{
    std::printf("serialization: package %lu, class %s, %lu bytes\n", cpcs.ulAuthenticationPackage,
                GuidText(cpcs.clsidCredentialProvider).c_str(), cpcs.cbSerialization);
    if (cpcs.cbSerialization < sizeof(KERB_INTERACTIVE_UNLOCK_LOGON) || !cpcs.rgbSerialization)
        return;
    KERB_INTERACTIVE_UNLOCK_LOGON kiul;
    memcpy(&kiul, cpcs.rgbSerialization, sizeof kiul);
    const KERB_INTERACTIVE_LOGON& k = kiul.Logon;
    std::wstring password = PackedString(cpcs.rgbSerialization, cpcs.cbSerialization, k.Password);
    CRED_PROTECTION_TYPE protection = CredUnprotected;
    bool isProtected = !password.empty() && standins::CredIsProtectedW(&password[0], &protection) &&
                       protection != CredUnprotected;
    std::printf("logon: message type %d, domain \"%s\", user \"%s\", password %u bytes%s\n", k.MessageType,
                Utf8(PackedString(cpcs.rgbSerialization, cpcs.cbSerialization, k.LogonDomainName).c_str()).c_str(),
                Utf8(PackedString(cpcs.rgbSerialization, cpcs.cbSerialization, k.UserName).c_str()).c_str(),
                k.Password.Length, isProtected ? " (protected)" : "");
    if (o.expectPassword)
        std::printf("password: %s\n", password == *o.expectPassword ? "as expected" : "not as expected");
    if (o.dump) {
        ULONG_PTR passwordAt = reinterpret_cast<ULONG_PTR>(k.Password.Buffer);
        size_t upTo = passwordAt < cpcs.cbSerialization ? passwordAt : cpcs.cbSerialization;
        std::printf("bytes: %s\n", Hex(cpcs.rgbSerialization, upTo).c_str());
    }
    Wipe(password);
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

// Where LogonUI gets its filters and providers from: the registry, or one DLL loaded by path.
class Activation
{
public:
    ~Activation()
    {
        if (_factory)
            _factory->Release();
        if (_dll)
            FreeLibrary(_dll);
    }

    bool Registered(const Options& o)
    {
        // The installation's registration file, imported as the installer does.
        std::wstring command = L"reg.exe import \"" + o.registration + L"\"";
        STARTUPINFOW si{sizeof si};
        PROCESS_INFORMATION pi{};
        std::printf("registration: %s\n", Utf8(o.registration.c_str()).c_str());
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("reg import: error %lu\n", GetLastError());
            return false;
        }
        util::UniqueHandle process(pi.hProcess), thread(pi.hThread);
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process.get(), &code);
        std::printf("reg import: exit %lu\n", code);
        if (code != 0)
            return false;
        _providers = RegisteredClasses(kProvidersKey);
        _filters = RegisteredClasses(kFiltersKey);
        std::printf("registered: %zu providers, %zu filters\n", _providers.size(), _filters.size());
        return true;
    }

    bool Loaded(const Options& o)
    {
        std::printf("dll: %s\n", Utf8(o.dll.c_str()).c_str());
        _dll = LoadLibraryW(o.dll.c_str());
        if (!_dll) {
            std::printf("LoadLibraryW: error %lu\n", GetLastError());
            return false;
        }
        using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(_dll, "DllGetClassObject")));
        if (!getClassObject)
            return false;
        if (!Check("DllGetClassObject",
                   getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&_factory))))
            return false;
        // A DLL loaded by hand stands for itself: its class is both provider and filter.
        _providers = {CLSID_CMoxProvider};
        _filters = {CLSID_CMoxProvider};
        return true;
    }

    HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv, const Options& o)
    {
        HRESULT hr = REGDB_E_CLASSNOTREG;
        if (_factory)
            hr = IsEqualCLSID(clsid, CLSID_CMoxProvider) ? _factory->CreateInstance(nullptr, riid, ppv) : hr;
        else
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
        if (SUCCEEDED(hr))
            PutStandInsInPlace(o);
        return hr;
    }

    // The library's own answer, whichever way it was loaded.
    void PrintCanUnloadNow()
    {
        HMODULE dll = _dll ? _dll : GetModuleHandleW(L"Quorlin64.dll");
        using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
        auto canUnloadNow = dll ? reinterpret_cast<CanUnloadNowFn>(
                                      reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")))
                                : nullptr;
        if (canUnloadNow)
            std::printf("DllCanUnloadNow: 0x%08lX\n", static_cast<unsigned long>(canUnloadNow()));
    }

    const std::vector<GUID>& Providers() const { return _providers; }
    const std::vector<GUID>& Filters() const { return _filters; }

private:
    static std::vector<GUID> RegisteredClasses(const wchar_t* path)
    {
        std::vector<GUID> out;
        HKEY raw;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &raw) != ERROR_SUCCESS)
            return out;
        util::UniqueRegKey key(raw);
        wchar_t name[64];
        for (DWORD i = 0; RegEnumKeyW(key.get(), i, name, 64) == ERROR_SUCCESS; ++i) {
            GUID g;
            if (SUCCEEDED(CLSIDFromString(name, &g)))
                out.push_back(g);
        }
        return out;
    }

    // Points the loaded DLL's imports of what Wine lacks at the stand-ins, once per load.
    void PutStandInsInPlace(const Options& o)
    {
        HMODULE dll = GetModuleHandleW(L"Quorlin64.dll");
        if (!dll || dll == _patched)
            return;
        _patches.clear();
        _patched = dll;
        _patches.emplace_back(dll, "advapi32.dll", "CredIsProtectedW",
                              o.failIsProtected ? reinterpret_cast<const void*>(&FailingCredIsProtectedW)
                                                : reinterpret_cast<const void*>(&standins::CredIsProtectedW));
        _patches.emplace_back(dll, "advapi32.dll", "CredProtectW",
                              o.failProtect ? reinterpret_cast<const void*>(&FailingCredProtectW)
                                            : reinterpret_cast<const void*>(&standins::CredProtectW));
        _patches.emplace_back(dll, "secur32.dll", "LsaLookupAuthenticationPackage",
                              o.failPackage ? reinterpret_cast<const void*>(&FailingLookupAuthenticationPackage)
                                            : reinterpret_cast<const void*>(&standins::LsaLookupAuthenticationPackage));
        if (o.failComputerName)
            _patches.emplace_back(dll, "kernel32.dll", "GetComputerNameW", reinterpret_cast<const void*>(&FailingGetComputerNameW));
        if (o.oldLoader)
            _patches.emplace_back(dll, "kernel32.dll", "LoadLibraryExW", reinterpret_cast<const void*>(&OldLoadLibraryExW));
        size_t patched = 0;
        for (const auto& patch : _patches)
            patched += patch.Patched() ? 1 : 0;
        std::printf("stand-ins: %zu of %zu imports\n", patched, _patches.size());
        if (g_heapSpy && !g_heapSpy->Attach(dll))
            std::printf("heap spy: the DLL's free and realloc imports not found\n");
    }

    static NTSTATUS NTAPI FailingLookupAuthenticationPackage(HANDLE, PLSA_STRING, PULONG)
    {
        return static_cast<NTSTATUS>(0xC00000FE);  // STATUS_NO_SUCH_PACKAGE
    }

    static HMODULE WINAPI OldLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags)
    {
        if (!standins::OldLoaderRefuses(flags))
            return LoadLibraryExW(name, file, flags);
        std::printf("old loader: search flags 0x%04lX refused\n",
                    static_cast<unsigned long>(flags & standins::kLoadLibrarySearchFlags));
        return nullptr;
    }

    static BOOL WINAPI FailingGetComputerNameW(LPWSTR, LPDWORD)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    // Credential protection that is not to be had: every call fails, the size query included.
    static BOOL WINAPI FailingCredProtectW(BOOL, LPWSTR, DWORD, LPWSTR, DWORD*, CRED_PROTECTION_TYPE*)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }

    static BOOL WINAPI FailingCredIsProtectedW(LPWSTR, CRED_PROTECTION_TYPE*)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }

    HMODULE _dll = nullptr;
    HMODULE _patched = nullptr;
    IClassFactory* _factory = nullptr;
    std::vector<GUID> _providers, _filters;
    std::vector<standins::ImportPatch> _patches;
};

void PrintStringField(ICredentialProviderCredential* credential, DWORD id, CREDENTIAL_PROVIDER_FIELD_TYPE type)
{
    PWSTR value = nullptr;
    if (!Check("GetStringValue", credential->GetStringValue(id, &value)) || !value)
        return;
    if (type == CPFT_PASSWORD_TEXT)
        std::printf("field %lu: value of %zu characters\n", id, wcslen(value));
    else
        std::printf("field %lu: value \"%s\"\n", id, Utf8(value).c_str());
    SecureZeroMemory(value, wcslen(value) * sizeof(wchar_t));
    CoTaskMemFree(value);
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
        if (Check("GetFieldState", credential->GetFieldState(id, &state, &istate)))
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
            PrintStringField(credential, id, type);
        }
    }
    return true;
}

// What the response holds before GetSerialization: no value of the enumeration, so a response
// the call did not write shows as such.
const auto kUntouchedResponse = static_cast<CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE>(0x5A5A);

// LogonUI asks for the serialization, hands it to the LSA and reports the LSA's answer.
bool Submit(ICredentialProviderCredential* credential, const Options& o)
{
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = kUntouchedResponse;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION cpcs{};
    PWSTR status = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    bool ok = Check("GetSerialization", credential->GetSerialization(&response, &cpcs, &status, &icon));
    if (response == kUntouchedResponse)
        std::printf("response: untouched\n");
    else
        std::printf("response: %d\n", response);
    if (ok && response == CPGSR_RETURN_CREDENTIAL_FINISHED) {
        PrintSerialization(cpcs, o);
    } else if (!ok && (cpcs.rgbSerialization || cpcs.cbSerialization || cpcs.ulAuthenticationPackage ||
                       !IsEqualCLSID(cpcs.clsidCredentialProvider, GUID{}))) {
        std::printf("serialization left behind: package %lu, class %s, %lu bytes\n", cpcs.ulAuthenticationPackage,
                    GuidText(cpcs.clsidCredentialProvider).c_str(), cpcs.cbSerialization);
    }
    FreeSerialization(cpcs);
    CoTaskMemFree(status);

    if (ok && response == CPGSR_RETURN_CREDENTIAL_FINISHED) {
        status = nullptr;
        icon = CPSI_NONE;
        ok = Check("ReportResult", credential->ReportResult(o.result, o.substatus, &status, &icon));
        if (ok)
            std::printf("status: \"%s\", icon %d\n", Utf8(status).c_str(), icon);
        CoTaskMemFree(status);
    }
    return ok;
}

// The tile from selection to deselection. A failed step is reported and the walk goes on, as
// LogonUI keeps the tile on screen; the tile is always deselected and let go.
bool WalkTile(ICredentialProvider* provider, ICredentialProviderCredential* credential, const Options& o)
{
    CredentialEvents events;
    bool ok = Check("Advise", credential->Advise(&events));
    ok = WalkFields(provider, credential) && ok;

    BOOL autoLogon = FALSE;
    if (Check("SetSelected", credential->SetSelected(&autoLogon)))
        std::printf("auto logon: %d\n", autoLogon);
    else
        ok = false;
    if (autoLogon)
        ok = Submit(credential, o) && ok;

    if (o.user && Check("SetStringValue(user)", credential->SetStringValue(1, o.user->c_str())))
        PrintStringField(credential, 1, CPFT_EDIT_TEXT);
    if (o.password && Check("SetStringValue(password)", credential->SetStringValue(2, o.password->c_str())))
        PrintStringField(credential, 2, CPFT_PASSWORD_TEXT);
    if (o.submit)
        ok = Submit(credential, o) && ok;

    ok = Check("SetDeselected", credential->SetDeselected()) && ok;
    PrintStringField(credential, 2, CPFT_PASSWORD_TEXT);
    Check("UnAdvise", credential->UnAdvise());
    if (events.Count() != 0) {
        std::printf("events sink still referenced: %ld\n", events.Count());
        ok = false;
    }
    return ok;
}

bool WalkProvider(ICredentialProvider* provider, CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, const Options& o)
{
    HRESULT hr = provider->SetUsageScenario(scenario, 0);
    Check("SetUsageScenario", hr);
    // A provider that declines the scenario is simply not shown.
    if (FAILED(hr))
        return true;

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
    bool ok = WalkTile(provider, credential, o);
    credential->Release();
    return ok;
}

bool RunScenario(Activation& activation, CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, const Options& o)
{
    std::printf("scenario: %s\n", ScenarioName(scenario));

    // LogonUI first asks every filter which of the providers it knows to show.
    std::vector<GUID> providers = activation.Providers();
    providers.push_back(kPasswordProviderClsid);
    std::vector<BOOL> allow(providers.size(), TRUE);
    for (const GUID& clsid : activation.Filters()) {
        ICredentialProviderFilter* filter = nullptr;
        if (!Check("CreateFilter", activation.Create(clsid, IID_ICredentialProviderFilter,
                                                     reinterpret_cast<void**>(&filter), o)))
            continue;
        Check("Filter", filter->Filter(scenario, 0, providers.data(), allow.data(), static_cast<DWORD>(providers.size())));
        filter->Release();
    }

    bool ok = true;
    bool shown = false;
    for (size_t i = 0; i < providers.size(); ++i) {
        std::printf("provider %s: %s\n", GuidText(providers[i]).c_str(), allow[i] ? "shown" : "hidden");
        if (!allow[i])
            continue;
        ICredentialProvider* provider = nullptr;
        if (!Check("CreateProvider", activation.Create(providers[i], IID_ICredentialProvider,
                                                       reinterpret_cast<void**>(&provider), o))) {
            ok = !IsEqualCLSID(providers[i], CLSID_CMoxProvider) && ok;
            continue;
        }
        shown = true;
        ok = WalkProvider(provider, scenario, o) && ok;
        provider->Release();
    }
    if (!shown) {
        std::printf("no provider could be created\n");
        ok = false;
    }
    activation.PrintCanUnloadNow();
    return ok;
}

// The users that the wtsapi32 stand-in reports as logged on.
bool SetSessions(const Options& o)
{
    if (o.sessions.empty())
        return true;
    HMODULE wtsapi = LoadLibraryW(L"wtsapi32.dll");
    auto set = wtsapi ? reinterpret_cast<PFN_StandinWtsSetSessions>(
                            reinterpret_cast<void*>(GetProcAddress(wtsapi, "StandinWtsSetSessions")))
                      : nullptr;
    if (!set) {
        std::printf("sessions: the wtsapi32 stand-in is not in use (WINEDLLOVERRIDES wtsapi32=n)\n");
        return false;
    }
    std::vector<StandinSession> list;
    for (const auto& session : o.sessions) {
        list.push_back({session.first, session.second.c_str()});
        std::printf("session %lu: \"%s\"\n", session.first, Utf8(session.second.c_str()).c_str());
    }
    set(list.data(), static_cast<DWORD>(list.size()));
    return true;
}

bool RunAll(const Options& o)
{
    Activation activation;
    if (!(o.dll.empty() ? activation.Registered(o) : activation.Loaded(o)))
        return false;
    bool ok = true;
    for (CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario : o.scenarios)
        ok = RunScenario(activation, scenario, o) && ok;
    return ok;
}

int Run(const Options& o)
{
    if (!SetSessions(o))
        return 1;
    // Watched from before the DLL is loaded until after it is unloaded.
    testsupport::SecretMallocSpy spy;
    testsupport::SecretHeapSpy heapSpy;
    for (const auto& secret : o.secrets) {
        spy.Watch(secret);
        heapSpy.Watch(secret);
        std::wstring copy = secret, protectedText(1024, L'\0');
        DWORD cch = static_cast<DWORD>(protectedText.size());
        if (standins::CredProtectW(FALSE, &copy[0], static_cast<DWORD>(copy.size()), &protectedText[0], &cch, nullptr)) {
            spy.Watch(protectedText.c_str());
            heapSpy.Watch(protectedText.c_str());
        }
        Wipe(copy);
        Wipe(protectedText);
    }
    if (!o.secrets.empty())
        g_heapSpy = &heapSpy;
    bool spying = (!o.secrets.empty() || o.watchMemory) && SUCCEEDED(CoRegisterMallocSpy(&spy));
    bool ok = RunAll(o);
    g_heapSpy = nullptr;
    if (spying) {
        CoRevokeMallocSpy();
        if (!o.secrets.empty()) {
            std::printf("secrets freed without zeroing: %d\n", spy.freedWithText);
            std::printf("heap blocks freed holding a secret: %ld\n", heapSpy.FreedWithText());
        }
        if (o.watchMemory)
            std::printf("task memory blocks left: %zu\n", spy.LiveBlocks());
    }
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
        std::fprintf(stderr,
                     "usage: logonui_host [--registration FILE | --dll PATH] "
                     "[--scenario logon|unlock|changepassword|credui] [--user NAME] [--password TEXT] [--submit] "
                     "[--result success|logonfailure|disabled|NTSTATUS] [--substatus NTSTATUS] [--session ID:USER]... "
                     "[--expect-password TEXT] [--dump] [--fail-computer-name] [--fail-package] [--fail-protect] "
                     "[--fail-is-protected] [--old-loader] "
                     "[--watch-secret TEXT]... [--watch-memory]\n");
        return 2;
    }
    // The wtsapi32 stand-in, by its path, for the process: every later load by name (the DLL's
    // import among them) gets it, when WINEDLLOVERRIDES asks for native ones, and Wine's builtin
    // otherwise. No DLL folder is set, which would take the current folder out of the search
    // order that the DLL's own loads must keep away from.
    LoadLibraryW((testsupport::ProgramDir() + L"sessions\\wtsapi32.dll").c_str());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = Run(o);
    for (auto* secret : {&o.password, &o.expectPassword})
        if (*secret)
            Wipe(**secret);
    for (auto& secret : o.secrets)
        Wipe(secret);
    CoUninitialize();
    std::fflush(stdout);
    return rc;
}
