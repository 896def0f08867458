// The debug lines the provider, the tile and the failure counter write, read back in order from
// logger 0's file. Each case runs in its own process and gives logger 0 a folder of its own; the
// cases share the machine's failure atoms and run one at a time.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CMoxProvider.h"
#include "FailAtoms.h"
#include "Guids.h"
#include "LogonFailCount.h"
#include "logbook"

namespace {

using quillet::logbook::ILogbookManager;
using Lines = std::vector<std::string>;

class LogLines : public testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "provider-log-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        testsupport::SetFailAtoms({});

        ILogbookManager* log = ILogbookManager::instance();
        log->setLoggerPath(0, folder.c_str());
        log->setLoggerDisplay(0, false);
        log->setLoggerFileLine(0, false);
        log->setLoggerLevel(0, quillet::logbook::LOG_TRACE);
        ASSERT_TRUE(log->start());
    }

    void TearDown() override
    {
        ILogbookManager::instance()->stop();
        testsupport::SetFailAtoms({});
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA((folder + "*.log").c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((folder + fd.cFileName).c_str());
            while (FindNextFileA(find, &fd));
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }

    // Stops the service, so that everything queued is in the file, and gives the texts of the
    // debug lines in the order they were written.
    Lines DebugLines()
    {
        ILogbookManager::instance()->stop();
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA((folder + "*.log").c_str(), &fd);
        EXPECT_NE(find, INVALID_HANDLE_VALUE) << folder;
        if (find == INVALID_HANDLE_VALUE)
            return {};
        std::string all;
        do {
            std::ifstream in(folder + fd.cFileName, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        } while (FindNextFileA(find, &fd));
        FindClose(find);
        everything = all;

        Lines lines;
        const std::string level = " LOG_DEBUG ";
        std::istringstream in(all);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t at = line.find(level);
            if (at != std::string::npos)
                lines.push_back(line.substr(at + level.size()));
        }
        return lines;
    }

    std::string folder;
    std::string everything;
};

void Append(Lines& to, const Lines& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

TEST_F(LogLines, ProviderMethodsWriteTheirLineFirstAndTheFilterNone)
{
    Lines want;
    ICredentialProvider* provider = nullptr;
    ASSERT_EQ(CMox_CreateInstance(IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
    Append(want, {"CMoxProvider::CMox_CreateInstance"});

    struct Case { int cpus; Lines lines; } scenarios[] = {
        {CPUS_CHANGE_PASSWORD, {"CMoxProvider::SetUsageScenario", "CPUS_CHANGE_PASSWORD", "CPUS_CREDUI"}},
        {CPUS_CREDUI, {"CMoxProvider::SetUsageScenario", "CPUS_CREDUI"}},
        {CPUS_INVALID, {"CMoxProvider::SetUsageScenario", "default"}},
        {5, {"CMoxProvider::SetUsageScenario", "default"}},
        {CPUS_UNLOCK_WORKSTATION, {"CMoxProvider::SetUsageScenario", "CPUS_UNLOCK_WORKSTATION",
                                   "CMoxCredential::Initialize"}},
        {CPUS_LOGON, {"CMoxProvider::SetUsageScenario", "CPUS_LOGON", "CPUS_UNLOCK_WORKSTATION",
                      "CMoxCredential::Initialize"}},
    };
    for (const auto& c : scenarios) {
        provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(c.cpus), 0);
        Append(want, c.lines);
    }

    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION cpcs{};
    provider->SetSerialization(&cpcs);
    provider->Advise(nullptr, 0);
    provider->UnAdvise();
    DWORD count, defaultIndex;
    BOOL autoLogon;
    provider->GetFieldDescriptorCount(&count);
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* fd = nullptr;
    provider->GetFieldDescriptorAt(1, &fd);
    CoTaskMemFree(fd->pszLabel);
    CoTaskMemFree(fd);
    provider->GetFieldDescriptorAt(4, &fd);
    provider->GetCredentialCount(&count, &defaultIndex, &autoLogon);
    ICredentialProviderCredential* tile = nullptr;
    provider->GetCredentialAt(0, &tile);
    Append(want, {"CMoxProvider::SetSerialization", "CMoxProvider::Advise", "CMoxProvider::UnAdvise",
                  "GetFieldDescriptorCount", "CMoxProvider::GetFieldDescriptorAt",
                  "CMoxProvider::GetFieldDescriptorAt", "CMoxProvider::GetCredentialCount",
                  "CMoxProvider::GetCredentialAt"});

    // Neither the filter face nor IUnknown writes anything.
    ICredentialProviderFilter* filter = nullptr;
    provider->QueryInterface(IID_ICredentialProviderFilter, reinterpret_cast<void**>(&filter));
    GUID providers[] = {CLSID_CMoxProvider};
    BOOL allow[1];
    filter->Filter(CPUS_LOGON, 0, providers, allow, 1);
    filter->Filter(CPUS_CREDUI, 0, providers, allow, 1);
    filter->UpdateRemoteCredential(&cpcs, &cpcs);
    filter->AddRef();
    filter->Release();
    filter->Release();
    tile->Release();
    provider->Release();

    EXPECT_EQ(DebugLines(), want);
}

TEST_F(LogLines, TileMethodsWriteTheirLinesAndNeverThePassword)
{
    ICredentialProvider* provider = nullptr;
    ASSERT_EQ(CMox_CreateInstance(IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
    ASSERT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
    ICredentialProviderCredential* tile = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &tile), S_OK);
    provider->Release();

    class : public ICredentialProviderCredentialEvents {
    public:
        IFACEMETHODIMP QueryInterface(REFIID, void** ppv) override { *ppv = nullptr; return E_NOINTERFACE; }
        IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
        IFACEMETHODIMP_(ULONG) Release() override { return 1; }
        IFACEMETHODIMP SetFieldState(ICredentialProviderCredential*, DWORD, CREDENTIAL_PROVIDER_FIELD_STATE) override { return S_OK; }
        IFACEMETHODIMP SetFieldInteractiveState(ICredentialProviderCredential*, DWORD, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE) override { return S_OK; }
        IFACEMETHODIMP SetFieldString(ICredentialProviderCredential*, DWORD, LPCWSTR) override { return S_OK; }
        IFACEMETHODIMP SetFieldCheckbox(ICredentialProviderCredential*, DWORD, BOOL, LPCWSTR) override { return S_OK; }
        IFACEMETHODIMP SetFieldBitmap(ICredentialProviderCredential*, DWORD, HBITMAP) override { return S_OK; }
        IFACEMETHODIMP SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
        IFACEMETHODIMP DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
        IFACEMETHODIMP AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD, LPCWSTR) override { return S_OK; }
        IFACEMETHODIMP SetFieldSubmitButton(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
        IFACEMETHODIMP OnCreatingWindow(HWND* phwnd) override { *phwnd = nullptr; return S_OK; }
    } events;

    BOOL b;
    DWORD d1, d2;
    PWSTR psz = nullptr;
    HBITMAP bmp = nullptr;
    CREDENTIAL_PROVIDER_FIELD_STATE cpfs;
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE cpfis;

    tile->Advise(&events);
    tile->SetStringValue(1, L"alice");
    tile->SetStringValue(2, L"Top-Secret-9");
    tile->SetSelected(&b);
    testsupport::SetFailAtoms({1, 2, 3});
    tile->SetSelected(&b);
    tile->GetFieldState(2, &cpfs, &cpfis);
    tile->GetFieldState(4, &cpfs, &cpfis);
    tile->GetStringValue(2, &psz);
    SecureZeroMemory(psz, wcslen(psz) * sizeof(wchar_t));
    CoTaskMemFree(psz);
    tile->GetBitmapValue(0, &bmp);
    DeleteObject(bmp);
    tile->GetCheckboxValue(0, &b, &psz);
    tile->GetSubmitButtonValue(3, &d1);
    tile->GetComboBoxValueCount(0, &d1, &d2);
    tile->GetComboBoxValueAt(0, 0, &psz);
    tile->SetCheckboxValue(0, TRUE);
    tile->SetComboBoxSelectedValue(0, 0);
    tile->CommandLinkClicked(0);
    tile->SetDeselected();
    tile->UnAdvise();
    tile->AddRef();
    tile->Release();
    tile->Release();

    Lines want = {
        "CMoxProvider::CMox_CreateInstance",
        "CMoxProvider::SetUsageScenario",
        "CPUS_LOGON",
        "CPUS_UNLOCK_WORKSTATION",
        "CMoxCredential::Initialize",
        "CMoxProvider::GetCredentialAt",
        "CMoxCredential::Advise",
        "CMoxCredential::SetStringValue",
        "CMoxCredential::SetStringValue",
        "CMoxCredential::SetSelected, _dwErrorCount 0",
        "CMoxCredential::SetSelected, _dwErrorCount 1",
        "CMoxCredential::GetFieldState",
        "hr:0",
        "CMoxCredential::GetFieldState",
        "hr:-2147024809",
        "CMoxCredential::GetStringValue",
        "CMoxCredential::GetBitmapValue",
        "CMoxCredential::GetCheckboxValue",
        "CMoxCredential::GetSubmitButtonValue",
        "CMoxCredential::GetComboBoxValueCount",
        "CMoxCredential::GetComboBoxValueAt",
        "CMoxCredential::SetCheckboxValue",
        "CMoxCredential::SetComboBoxSelectedValue",
        "CMoxCredential::CommandLinkClicked",
        "CMoxCredential::SetDeselected",
        "CMoxCredential::UnAdvise",
    };
    EXPECT_EQ(DebugLines(), want);
    EXPECT_EQ(everything.find("Top-Secret"), std::string::npos);
}

TEST_F(LogLines, TheCounterNamesEachFailureItAddsOrDeletes)
{
    for (int i = 0; i < 4; ++i)
        AddLogonFailCount();
    IsLogonFailCountFull();
    ClearLogonFailCount();
    ClearLogonFailCount();
    testsupport::SetFailAtoms({2});
    AddLogonFailCount();
    ClearLogonFailCount();

    Lines want = {
        "add logon fail count 1",
        "add logon fail count 2",
        "add logon fail count 3",
        "delete logon fail count 1",
        "delete logon fail count 2",
        "delete logon fail count 3",
        "add logon fail count 1",
        "delete logon fail count 1",
        "delete logon fail count 2",
    };
    EXPECT_EQ(DebugLines(), want);
}

}  // namespace
