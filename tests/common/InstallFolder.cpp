/*
 * Builds and removes the on-disk and registry state that a test runs against. InstallFolder makes
 * a fresh folder through MakeTestFolder, adds the product folders and then publishes the root in
 * InstallDir; its destructor undoes this in reverse. The free functions also work alone, for tests
 * that need just a folder or no InstallDir value.
 */
#include "InstallFolder.h"

#include <windows.h>
#include <gtest/gtest.h>

namespace {

constexpr const wchar_t* kInstallKey = L"SOFTWARE\\Orlinth\\MOX\\TARVO";

std::wstring Widen(const char* text)
{
    std::wstring out;
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended where char is
    // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

}  // namespace

std::wstring CurrentTestName()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // GoogleTest has no current test outside a running one, for example during global setup.
    if (!info) return L"none";
    return Widen(info->test_suite_name()) + L"." + Widen(info->name());
}

std::wstring MakeTestFolder(const std::wstring& strName)
{
    wchar_t szTemp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, szTemp);
    // GetTempPathW ends its result with a backslash, so none is added here.
    std::wstring strPath = std::wstring(szTemp) + L"quorlin " + strName + L" " +
                           std::to_wstring(GetCurrentProcessId());
    // Process ids are reused, so a folder left by an earlier run may have this very name.
    RemoveTree(strPath);
    CreateDirectoryW(strPath.c_str(), nullptr);
    return strPath;
}

void RemoveTree(const std::wstring& strPath)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW((strPath + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring strName = data.cFileName;
            // Following these entries would recurse into the same folder again or climb into its
            // parent.
            if (strName == L"." || strName == L"..") continue;
            const std::wstring strChild = strPath + L"\\" + strName;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(strChild);
            else
                DeleteFileW(strChild.c_str());
        } while (FindNextFileW(hFind, &data));
        // The search handle has to be closed first, as an open one can keep the folder from being
        // removed.
        FindClose(hFind);
    }
    RemoveDirectoryW(strPath.c_str());
}

void SetInstallDirValue(const std::wstring& strValue)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, nullptr, 0,
                                             KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &hKey, nullptr));
    // The size is in bytes and counts the terminator: a path of 4 characters takes 10 bytes.
    const LSTATUS status = RegSetValueExW(hKey, L"InstallDir", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(strValue.c_str()),
                                          static_cast<DWORD>((strValue.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
    // Checked only after the key is closed, because a failing ASSERT returns at once.
    ASSERT_EQ(ERROR_SUCCESS, status);
}

void DeleteInstallDirValue()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &hKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(hKey, L"InstallDir");
    RegCloseKey(hKey);
}

InstallFolder::InstallFolder(const std::wstring& strName) : m_strRoot(MakeTestFolder(L"install " + strName))
{
    // CreateDirectoryW makes a single level, so the parent comes first.
    CreateDirectoryW((m_strRoot + L"\\Mox").c_str(), nullptr);
    CreateDirectoryW((m_strRoot + L"\\Mox\\Brimwall").c_str(), nullptr);
    SetInstallDirValue(m_strRoot);
}

InstallFolder::~InstallFolder()
{
    // The value goes first, so it never points at a folder already being deleted.
    DeleteInstallDirValue();
    RemoveTree(m_strRoot);
}
