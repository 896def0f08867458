// "Corvasse.ini" files of random content, in every encoding the profile functions read, run
// through the kill and start lists. The install folder is empty but for the profile, so no
// listed program can start, and no listed image name is that of a running process.
// InstallDir is machine-wide: resource lock "install_dir".
#include <windows.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "InstallFolder.h"
#include "RandomCases.h"
#include "SwitchMgr.h"
#include "SwtType.h"

namespace {

using fuzz::Rng;

std::wstring RandomText(Rng& rng, size_t maxLength)
{
    static const std::wstring alphabet = L"aZ09 .\\/\"'%=[];:,-\t\x4E2D\x6587\x00E9\xFFFD\x0001\xD800";
    std::wstring text;
    for (size_t i = rng.Below(static_cast<uint32_t>(maxLength) + 1); i > 0; --i)
        text += alphabet[rng.Below(static_cast<uint32_t>(alphabet.size()))];
    return text;
}

// Counts as the profile functions read them: small ones, signs, blanks, leading zeros and
// text without digits.
std::wstring RandomCount(Rng& rng)
{
    static const wchar_t* const forms[] = {L"", L" 2", L"+3", L"-1", L"-2147483648", L"007", L"3x", L"x3", L"0x5", L"\x4E09"};
    if (rng.OneIn(2)) return std::to_wstring(rng.Between(0, 12));
    return forms[rng.Below(sizeof forms / sizeof forms[0])];
}

std::wstring RandomProfile(Rng& rng)
{
    static const wchar_t* const sections[] = {L"BlackProcess", L"ELECEXECUTE", L"EMERCEXECUTE", L"NETCEXECUTE",
                                              L"QUIT", L"blackprocess", L"", L"Black Process"};
    static const wchar_t* const keys[] = {L"pname", L"execute", L"param"};
    std::wstring text;
    for (int line = rng.Below(40); line > 0; --line) {
        switch (rng.Below(8)) {
        case 0:
            text += L"[" + std::wstring(sections[rng.Below(8)]) + (rng.OneIn(8) ? L"" : L"]");
            break;
        case 1:
            text += L"number=" + RandomCount(rng);
            break;
        case 2: case 3: case 4:
            text += keys[rng.Below(3)] + std::to_wstring(rng.Between(0, 13)) + L"=" + RandomText(rng, rng.OneIn(6) ? 400 : 30);
            break;
        case 5:
            text += L";" + RandomText(rng, 20);
            break;
        case 6:
            text += RandomText(rng, 20);
            break;
        default:
            break;
        }
        text += rng.OneIn(10) ? L"\n" : L"\r\n";
    }
    return text;
}

// The profile as UTF-16 with its mark, UTF-8 with its mark, code page 936, or the raw low
// bytes of its characters.
std::string Encoded(Rng& rng, const std::wstring& text)
{
    std::string bytes;
    const auto narrow = [&](UINT codePage) {
        const int cb = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        std::string out(cb, '\0');
        if (cb) WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &out[0], cb, nullptr, nullptr);
        return out;
    };
    switch (rng.Below(4)) {
    case 0: {
        const std::wstring marked = L"\xFEFF" + text;
        bytes.assign(reinterpret_cast<const char*>(marked.data()), marked.size() * sizeof(wchar_t));
        break;
    }
    case 1: bytes = "\xEF\xBB\xBF" + narrow(CP_UTF8); break;
    case 2: bytes = narrow(936); break;
    default:
        for (wchar_t c : text) bytes += static_cast<char>(c);
        break;
    }
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

int32_t RandomType(Rng& rng)
{
    const int32_t types[] = {Swt_elec, Swt_emer, Swt_net, Swt_unknow, 0, 4, -1, INT32_MIN};
    return types[rng.Below(8)];
}

}  // namespace

// Catches a profile reader that crashes or hangs on a malformed, oversized or mis-encoded
// profile, answers anything but its documented code for the type, or leaks a handle for
// each entry it tries.
TEST(HostileInput, ProfileListsOfRandomContentAnswerOnlyTheirCodes)
{
    InstallFolder install(CurrentTestName());
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    ASSERT_EQ(install.ProductDir(), pSwitch->GetCurModuleDir());
    const std::wstring fixedProfile = install.ProductDir() + L"Corvasse.ini";
    DWORD handlesBefore = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);

    fuzz::RunCases(15009, 10000, [&](Rng& rng, int caseNumber) {
        // A fresh name for each direct call: the platform caches profiles by name and time.
        const std::wstring ownProfile = install.ProductDir() + L"case" + std::to_wstring(caseNumber) + L".ini";
        const std::string bytes = Encoded(rng, RandomProfile(rng));
        const int32_t type = RandomType(rng);
        switch (rng.Below(3)) {
        case 0:
            WriteFileBytes(ownProfile, bytes);
            EXPECT_EQ(0, pSwitch->KillByIni(ownProfile.c_str()));
            break;
        case 1:
            WriteFileBytes(ownProfile, bytes);
            EXPECT_EQ(type == Swt_unknow ? -1 : 0,
                      pSwitch->ExecuteByIni(ownProfile.c_str(), type, install.ProductDir().c_str()))
                << "type " << type;
            break;
        default:
            WriteFileBytes(fixedProfile, bytes);
            EXPECT_EQ(type == Swt_unknow ? -3 : 0, pSwitch->KillAndExecuteByIni(type)) << "type " << type;
            break;
        }
        DeleteFileW(ownProfile.c_str());
    });

    DWORD handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    EXPECT_LE(handlesAfter, handlesBefore + 16) << "handles left open";
}
