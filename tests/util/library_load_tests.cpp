// Libraries loaded at run time, on the loader of today's Windows and on the old loader of a
// Windows 7 without its update (this program's import of LoadLibraryExW switched to it).
#include "LibraryLoad.h"
#include "OldLoader.h"
#include "PlatformFunction.h"
#include "TestPaths.h"
#include "TextConv.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

namespace {

bool g_oldLoader = false;

HMODULE WINAPI SwitchedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags)
{
    static auto real = standins::PlatformFunction<decltype(&LoadLibraryExW)>(L"kernel32.dll", "LoadLibraryExW");
    if (g_oldLoader && standins::OldLoaderRefuses(flags))
        return nullptr;
    return real(name, file, flags);
}

std::wstring FolderOf(HMODULE module)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring text(path, n);
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n);
}

// The loader of either kind for a test, today's again after it.
class LibraryLoad : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { g_oldLoader = GetParam(); }
    void TearDown() override { g_oldLoader = false; }
};

}  // namespace

extern "C" {
decltype(&LoadLibraryExW) __imp_LoadLibraryExW = SwitchedLoadLibraryExW;
}

// A library of a name the system folder does not have, put where the standard search order
// finds it (beside the program, in the current folder, in a folder on PATH), is never loaded.
TEST_P(LibraryLoad, ASystemLibraryComesFromTheSystemFolderOnly)
{
    util::UniqueModule direct(LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    EXPECT_EQ(!direct, GetParam()) << "the loader in use";
    util::UniqueModule winsta = util::LoadSystemLibrary(L"winsta.dll");
    ASSERT_TRUE(winsta);
    EXPECT_EQ(FolderOf(winsta.get()), SystemFolder());

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring elsewhere = std::wstring(temp) + L"library_load_" + (GetParam() ? L"old" : L"new");
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    const std::wstring name = std::wstring(L"planted_") + (GetParam() ? L"old" : L"new") + L".dll";
    const std::wstring probe = testsupport::ProgramDir() + L"probes\\module_probe.dll";
    wchar_t path[32767], current[MAX_PATH];
    GetEnvironmentVariableW(L"PATH", path, ARRAYSIZE(path));
    GetCurrentDirectoryW(MAX_PATH, current);

    const std::wstring places[] = {testsupport::ProgramDir(), elsewhere + L"\\", elsewhere + L"\\"};
    for (int place = 0; place < 3; ++place) {
        SCOPED_TRACE(place == 0 ? "beside the program" : place == 1 ? "current folder" : "on PATH");
        const std::wstring planted = places[place] + name;
        ASSERT_TRUE(CopyFileW(probe.c_str(), planted.c_str(), FALSE));
        if (place == 1)
            SetCurrentDirectoryW(elsewhere.c_str());
        if (place == 2)
            SetEnvironmentVariableW(L"PATH", (elsewhere + L";" + path).c_str());

        util::UniqueModule searched(LoadLibraryW(name.c_str()));
        EXPECT_TRUE(searched) << "the search order does find it";
        searched.reset();
        SetLastError(0);
        EXPECT_FALSE(util::LoadSystemLibrary(name.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

        SetCurrentDirectoryW(current);
        SetEnvironmentVariableW(L"PATH", path);
        DeleteFileW(planted.c_str());
    }
    RemoveDirectoryW(elsewhere.c_str());
}

// Only a fully qualified path is loaded: a relative one would be searched for.
TEST_P(LibraryLoad, ALibraryByPathNeedsAFullyQualifiedPath)
{
    const std::wstring full = testsupport::ProgramDir() + L"probes\\module_probe.dll";
    util::UniqueModule loaded = util::LoadLibraryFromItsFolder(full);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(FolderOf(loaded.get()), testsupport::ProgramDir() + L"probes");
    loaded.reset();

    const std::wstring drive(full, 0, 2);  // "Z:"
    const std::wstring relative = full.substr(testsupport::ProgramDir().size());
    for (const std::wstring& path : {relative, L".\\" + relative, std::wstring(L"probes/module_probe.dll"),
                                     drive + full.substr(3), full.substr(2)}) {
        SCOPED_TRACE(WStringToUtf8(path));
        SetLastError(0);
        EXPECT_FALSE(util::LoadLibraryFromItsFolder(path));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    }
}

INSTANTIATE_TEST_SUITE_P(Loaders, LibraryLoad, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OldLoader" : "Today"; });
