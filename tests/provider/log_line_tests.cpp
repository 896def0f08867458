// The debug lines the provider, the tile and the failure counter write, read back in order from
// logger 0's file. Each case runs in its own process and gives logger 0 a folder of its own; the
// cases share the machine's failure atoms and run one at a time.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CMoxProvider.h"
#include "CountingEvents.h"
#include "FailAtoms.h"
#include "Guids.h"
#include "LogCapture.h"
#include "LogonFailCount.h"

namespace {

using Lines = std::vector<std::string>;

class LogLines : public testing::Test {
protected:
    void SetUp() override { testsupport::SetFailAtoms({}); }
    void TearDown() override { testsupport::SetFailAtoms({}); }

    // Stops the service, so that everything queued is in the file, and gives the texts of the
    // debug lines in the order they were written.
    const Lines& DebugLines() { return log.Messages(); }

    LogCapture log;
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

    CountingEvents events;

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
    EXPECT_FALSE(log.AnyLineContains("Top-Secret"));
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
