/*
 * Derives both paths from the running executable's own file name, so the current directory does
 * not matter.
 */
#include "TestPaths.h"

#include <windows.h>

namespace testsupport {

std::wstring ProgramDir()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::wstring ProviderDllPath()
{
    return ProgramDir() + L"Quorlin64.dll";
}

}  // namespace testsupport
