// The installation's registration file, the file that takes it back, and the LogonUI stand-in
// that activates the provider through the first. These cases share the machine's registration
// and failure atoms and run one at a time.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FailAtoms.h"
#include "Guids.h"
#include "StandInOutput.h"
#include "TestPaths.h"
#include "TestProcess.h"

namespace {

using testsupport::ExpectInOrder;
using testsupport::Occurrences;

// The registry form of CLSID_CMoxProvider; the keys built from it below and the expected host
// output depend on the two agreeing.
const wchar_t kClsid[] = L"{FF032558-38DA-4472-B969-31A636B7E5C7}";
const std::wstring kClassesKey = L"SOFTWARE\\Classes\\CLSID";
const std::wstring kProvidersKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers";
const std::wstring kFiltersKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Provider Filters";
const std::wstring kClassKey = kClassesKey + L"\\" + kClsid;
const std::wstring kProviderKey = kProvidersKey + L"\\" + kClsid;
const std::wstring kFilterKey = kFiltersKey + L"\\" + kClsid;

// Removes the three keys with all they contain. The results are ignored, as a key that is not
// there is the normal case before a test.
void Unregister()
{
    for (const auto& key : {kClassKey, kProviderKey, kFilterKey})
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

bool KeyExists(const std::wstring& path)
{
    HKEY key;
    // Asks for the 64-bit view by name, so that no redirection to the 32-bit branch can hide a
    // key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// reg.exe's exit status for importing a file that the build put beside this program.
unsigned long Import(const wchar_t* file)
{
    wchar_t system[MAX_PATH];
    // reg.exe is started by its full path in the system folder, not looked up by name.
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring path = testsupport::ProgramDir() + file;
    return testsupport::RunProgram(std::wstring(system) + L"\\reg.exe", L"import \"" + path + L"\"").exitCode;
}

// Another product's key beside one of ours, under a fresh class id, removed at the end of the test.
class ForeignKey {
public:
    // Creates the key by setting its default value: RegSetKeyValueW makes a missing key on the
    // way. The size passed includes the terminating zero, as REG_SZ expects.
    explicit ForeignKey(const std::wstring& parent)
    {
        GUID id{};
        CoCreateGuid(&id);
        // A class id in braces takes 38 characters and a terminator, so 40 are enough.
        wchar_t name[40];
        StringFromGUID2(id, name, 40);
        _path = parent + L"\\" + name;
        const wchar_t value[] = L"Another product";
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, _path.c_str(), nullptr, REG_SZ, value, sizeof value);
    }
    ~ForeignKey() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, _path.c_str(), KEY_WOW64_64KEY, 0); }
    // Not copyable, since each object deletes its key when it ends and a copy would delete it too
    // early.
    ForeignKey(const ForeignKey&) = delete;
    ForeignKey& operator=(const ForeignKey&) = delete;

    const std::wstring& Path() const { return _path; }

private:
    std::wstring _path;
};

// Reads a string value; a null name means the key's default value. "(missing)" also stands for a
// value of another type or one too long for the buffer, and sets these apart from an empty string.
std::wstring StringValue(const std::wstring& path, const wchar_t* name)
{
    wchar_t data[MAX_PATH] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return L"(missing)";
    return data;
}

// Starts and ends each test with no registration and no recorded failures, so neither an aborted
// run nor the previous case can influence the result.
class Installed : public testing::Test {
protected:
    void SetUp() override
    {
        Unregister();
        testsupport::SetFailAtoms({});
        // A single-threaded apartment matches the provider's "Apartment" threading model, so COM
        // creates the object right on this thread and the tests call it without a proxy.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void TearDown() override
    {
        // COM is closed before the keys are removed, in the reverse order of the setup.
        CoUninitialize();
        Unregister();
        testsupport::SetFailAtoms({});
    }
};

TEST_F(Installed, TheRegistrationFileMakesTheProviderCreatableThroughCom)
{
    void* p = nullptr;
    // Must fail before the import; otherwise the later success could come from a registration left
    // on the machine.
    EXPECT_EQ(CoCreateInstance(CLSID_CMoxProvider, nullptr, CLSCTX_INPROC_SERVER, IID_ICredentialProvider, &p),
              REGDB_E_CLASSNOTREG);

    ASSERT_EQ(Import(L"Quorlin64.reg"), 0u);

    EXPECT_EQ(StringValue(kClassKey + L"\\InprocServer32", nullptr), L"Quorlin64.dll");
    EXPECT_EQ(StringValue(kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_TRUE(KeyExists(kProviderKey));
    EXPECT_TRUE(KeyExists(kFilterKey));

    // As LogonUI does: the provider and the filter by class id.
    ICredentialProvider* provider = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CMoxProvider, nullptr, CLSCTX_INPROC_SERVER, IID_ICredentialProvider,
                               reinterpret_cast<void**>(&provider)),
              S_OK);
    // One real call shows that the pointer is a working provider, not merely a class that could be
    // created.
    EXPECT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
    // A count of zero shows that the test held the last reference and the scenario call left none
    // behind.
    EXPECT_EQ(provider->Release(), 0u);
    ICredentialProviderFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CMoxProvider, nullptr, CLSCTX_INPROC_SERVER, IID_ICredentialProviderFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    EXPECT_EQ(filter->Release(), 0u);
}

TEST_F(Installed, TheRemovalFileTakesBackEveryKeyOfTheRegistrationAndNothingElse)
{
    ASSERT_EQ(Import(L"Quorlin64.reg"), 0u);
    // One foreign key beside each of the three of ours. Removing a whole parent key, instead of
    // just our class id below it, would take these along.
    ForeignKey otherClass(kClassesKey), otherProvider(kProvidersKey), otherFilter(kFiltersKey);
    for (const auto* key : {&otherClass, &otherProvider, &otherFilter})
        ASSERT_TRUE(KeyExists(key->Path())) << key->Path().c_str();
    // Creating the provider once proves that the import took effect, so the failure after the
    // removal is due to the removal file.
    IUnknown* provider = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CMoxProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&provider)),
              S_OK);
    provider->Release();

    ASSERT_EQ(Import(L"Quorlin64-unregister.reg"), 0u);

    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CMoxProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    for (const auto& key : {kClassKey, kProviderKey, kFilterKey})
        EXPECT_FALSE(KeyExists(key)) << key.c_str();
    // The shared parent keys must survive as well as the foreign ones.
    for (const auto& key : {kClassesKey, kProvidersKey, kFiltersKey, otherClass.Path(), otherProvider.Path(),
                            otherFilter.Path()})
        EXPECT_TRUE(KeyExists(key)) << key.c_str();
}

TEST_F(Installed, TheStandInImportsTheRegistrationAndWalksLogonAndUnlock)
{
    testsupport::ProgramRun run = testsupport::RunProgram(L"logonui_host.exe", L"");
    const std::string own = "provider {FF032558-38DA-4472-B969-31A636B7E5C7}: shown";
    // A second provider that the filter is expected to hide while it lets our own be shown.
    const std::string other = "provider {60B78E88-EAD8-445C-9CFD-0B87F74EA6CD}: hidden";
    // The expected life of the tile in one scenario, from creating the provider to unloading the
    // DLL. It is the same for logon and unlock, so it is written once and added for each.
    std::vector<std::string> tile = {
        "CreateProvider: 0x00000000",
        "SetUsageScenario: 0x00000000",
        "credentials: 1, default 0, auto logon with default 0",
        "GetCredentialAt: 0x00000000",
        "Advise: 0x00000000",
        "fields: 4",
        "field 0: type 6, label \"Image\"",
        "field 0: state 3, interactive 0",
        "field 0: bitmap 128x128",
        "field 1: type 4, label \"EditText\"",
        "field 1: state 1, interactive 0",
        "field 1: value \"\"",
        "field 2: type 5, label \"Password\"",
        "field 2: state 1, interactive 3",
        "field 2: value of 0 characters",
        "field 3: type 9, label \"Submit\"",
        "field 3: state 1, interactive 0",
        "field 3: submit beside 2",
        // Nothing recorded: the tile asks to be submitted at once, and LogonUI does so.
        "auto logon: 1",
        "event: SetFieldString 2 (0 characters)",
        "SetDeselected: 0x00000000",
        "UnAdvise: 0x00000000",
        other,
        "DllCanUnloadNow: 0x00000000",
    };
    std::vector<std::string> want = {"reg import: exit 0", "registered: 1 providers, 1 filters"};
    for (const char* scenario : {"scenario: logon", "scenario: unlock"}) {
        want.push_back(scenario);
        want.push_back("CreateFilter: 0x00000000");
        want.push_back("Filter: 0x00000000");
        want.push_back(own);
        want.insert(want.end(), tile.begin(), tile.end());
    }
    ExpectInOrder(run.output, want);
    // The line break in the searched text demands that serialization follows the auto logon answer
    // directly, with nothing printed between them; once for each of the two scenarios.
    EXPECT_EQ(Occurrences(run.output, "auto logon: 1\nGetSerialization: "), 2u) << run.output;
    // Two events in all: the emptied password box, once in each scenario. Any further notification
    // from the tile would raise the count.
    EXPECT_EQ(Occurrences(run.output, "event: "), 2u) << run.output;
    EXPECT_EQ(run.output.find("sink still referenced"), std::string::npos) << run.output;
}

TEST_F(Installed, TheStandInTypesIntoTheTileWithoutShowingThePassword)
{
    // Three failures recorded: the tile waits for what the user types.
    testsupport::SetFailAtoms({1, 2, 3});
    // There is no submit option, so typing is followed by deselection without a logon.
    testsupport::ProgramRun run = testsupport::RunProgram(
        L"logonui_host.exe", L"--scenario unlock --user alice --password s3cr3t-pw");
    // The nine characters of "s3cr3t-pw" show up as a length. Deselecting then empties the box,
    // which is reported as an event and read back as 0 characters.
    ExpectInOrder(run.output, {
        "scenario: unlock",
        "auto logon: 0",
        "SetStringValue(user): 0x00000000",
        "field 1: value \"alice\"",
        "SetStringValue(password): 0x00000000",
        "field 2: value of 9 characters",
        "event: SetFieldString 2 (0 characters)",
        "SetDeselected: 0x00000000",
        "field 2: value of 0 characters",
    });
    EXPECT_EQ(run.output.find("scenario: logon"), std::string::npos) << run.output;
    // With auto logon off and nothing submitted, no credential may be packed.
    EXPECT_EQ(run.output.find("GetSerialization"), std::string::npos) << run.output;
    // Looks for the first part of the password alone, so that a shortened copy in the output is
    // found too.
    EXPECT_EQ(run.output.find("s3cr3t"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 0u) << run.output;
}

}  // namespace
