// System, module, device-path and account helpers against the real prefix.
#include "AccountSid.h"
#include "ModulePath.h"
#include "SystemInfo.h"
#include "TestPaths.h"
#include "TextConv.h"

#include <windows.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SystemInfo, PrefixIsA64BitWindows10)
{
    EXPECT_TRUE(IsOs64Bit());
    EXPECT_FALSE(IsOsMajorVersion5());
}

// The helpers' code linked into a DLL (module_probe.dll, in a folder of its own) names the DLL
// and its folder, not the program that loaded it; linked into this program, the program.
TEST(ModulePath, ModuleIsTheOneHoldingTheCode)
{
    // A null name asks for the module of the running program, which is what this code is linked
    // into.
    EXPECT_EQ(GetCurrentModuleHandle(), GetModuleHandleW(nullptr));

    const std::wstring folder = testsupport::ProgramDir() + L"probes\\";
    HMODULE dll = LoadLibraryW((folder + L"module_probe.dll").c_str());
    ASSERT_NE(dll, nullptr);
    auto handle = reinterpret_cast<HMODULE (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, "ProbeCurrentModuleHandle")));
    auto filePath = reinterpret_cast<bool (*)(const char*, char*, size_t)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "ProbeModuleFilePath")));
    ASSERT_TRUE(handle && filePath);
    EXPECT_EQ(handle(), dll);
    char path[MAX_PATH] = {};
    ASSERT_TRUE(filePath("Corvasse.ini", path, sizeof path));
    EXPECT_EQ(std::string(path), WideToAnsi(folder.c_str()) + "Corvasse.ini");
    // Unloaded last, because handle and filePath point into the DLL's code.
    FreeLibrary(dll);
}

TEST(ModulePath, FileBesideTheModule)
{
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    std::string folder(self);
    // Erasing from behind the last backslash keeps the backslash, as the expected results need it;
    // an empty name therefore gives the folder with its separator.
    folder.erase(folder.find_last_of('\\') + 1);

    EXPECT_EQ(GetModuleFilePath("Corvasse.ini"), folder + "Corvasse.ini");
    EXPECT_EQ(GetModuleFilePath(""), folder);
    EXPECT_EQ(GetModuleFilePath("\xD6\xD0\xCE\xC4.ini"), folder + "\xD6\xD0\xCE\xC4.ini");  // GBK name

    // Exactly filling MAX_PATH - 1 characters still fits; one more does not.
    const size_t room = MAX_PATH - 1 - folder.size();
    EXPECT_EQ(GetModuleFilePath(std::string(room, 'x')), folder + std::string(room, 'x'));
    EXPECT_EQ(GetModuleFilePath(std::string(room + 1, 'x')), "");
}

namespace {

// QueryDosDeviceW may return several names separated by NULs, the current mapping first.
// Converting the array to a string stops after that first one.
std::wstring DeviceOf(const wchar_t* drive)
{
    wchar_t device[100] = {};
    if (!QueryDosDeviceW(drive, device, 100)) return std::wstring();
    return device;
}

}  // namespace

TEST(DevicePath, TranslatesBackToItsDrive)
{
    const std::wstring device = DeviceOf(L"C:");
    ASSERT_FALSE(device.empty());

    // Dropping 7 characters removes "\\Device", which is put back in capitals. The case with an
    // added 0 guards against a plain prefix match: if C: is HarddiskVolume1, then HarddiskVolume10
    // begins with the same text but is another volume. Where nothing matches, the output is a copy
    // of the input.
    struct Case { std::wstring in; BOOL ok; std::wstring out; } cases[] = {
        {device + L"\\windows\\system32\\x.dll", TRUE, L"C:\\windows\\system32\\x.dll"},
        {device, TRUE, L"C:"},
        {L"\\DEVICE" + device.substr(7) + L"\\a", TRUE, L"C:\\a"},   // letter case of A to Z ignored
        {device + L"0\\a", FALSE, device + L"0\\a"},                  // another volume's name
        {L"\\Device\\HarddiskVolume4242\\a", FALSE, L"\\Device\\HarddiskVolume4242\\a"},  // no letter
        {L"C:\\already", FALSE, L"C:\\already"},
    };
    for (const auto& c : cases) {
        // No expected result is longer than its input, so the input's length plus a terminator is
        // enough. The # filling makes a missing terminator or an untouched buffer show up in the
        // comparison.
        std::vector<wchar_t> out(c.in.size() + 1, L'#');
        EXPECT_EQ(DevicePathToDosPath(c.in.c_str(), out.data()), c.ok) << c.in;
        EXPECT_EQ(std::wstring(out.data()), c.out) << c.in;
    }
    EXPECT_FALSE(DevicePathToDosPath(device.c_str(), nullptr));
}

namespace {

// Gets the SID from the process token, without any lookup by account name, so it is an independent
// expectation for the helpers.
std::wstring CurrentUserSid()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
    BYTE buffer[256];
    DWORD size;
    const BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    if (!ok) return std::wstring();
    LPWSTR text;
    // The SID pointer leads into buffer, so it must be turned into text before this function
    // returns.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return std::wstring();
    std::wstring result = text;
    // The text was allocated for the caller; it is released after result has taken its copy.
    LocalFree(text);
    return result;
}

std::wstring CurrentUserName()
{
    wchar_t name[256];
    // Counted in characters, not bytes.
    DWORD size = 256;
    return GetUserNameW(name, &size) ? name : L"";
}

}  // namespace

TEST(AccountSid, LocalAccountGivesItsSid)
{
    const std::wstring user = CurrentUserName();
    const std::wstring expected = CurrentUserSid();
    ASSERT_FALSE(user.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(expected.rfind(L"S-1-5-", 0), 0u);

    std::wstring text = L"unset";
    EXPECT_EQ(GetAccountSidString(user.c_str(), text), 1);
    EXPECT_EQ(text, expected);

    PSID sid = nullptr;
    ASSERT_EQ(GetAccountSid(user.c_str(), &sid), 1);
    ASSERT_NE(sid, nullptr);
    LPWSTR sidText = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &sidText));
    EXPECT_EQ(std::wstring(sidText), expected);
    LocalFree(sidText);
    // The SID belongs to the caller and is released with free, unlike the text above, which needs
    // LocalFree.
    free(sid);
}

TEST(AccountSid, UnknownAccountLeavesOutputsUntouched)
{
    const std::wstring missing = L"NoSuchAccount" + std::to_wstring(GetCurrentProcessId());
    std::wstring text = L"unchanged";
    EXPECT_EQ(GetAccountSidString(missing.c_str(), text), 0);
    EXPECT_EQ(GetAccountSidString(nullptr, text), 0);
    EXPECT_EQ(text, L"unchanged");

    int marker;
    // A null start value could not reveal a helper that sets the pointer to null on failure. The
    // address of marker does, and it is only compared, never read as a SID.
    PSID sid = &marker;
    EXPECT_EQ(GetAccountSid(missing.c_str(), &sid), 0);
    EXPECT_EQ(sid, &marker);
}
