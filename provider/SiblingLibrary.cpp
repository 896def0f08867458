#include "SiblingLibrary.h"

#include <windows.h>

#include "SystemInfo.h"
#include "WinHandles.h"

namespace {

using StartFn = HANDLE(WINAPI*)();

// "X:\..." or "\\server\...": a path the loader takes as it is.
bool IsFullyQualified(const std::wstring& strPath)
{
    const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (strPath.size() >= 3 && iswalpha(strPath[0]) && strPath[1] == L':' && isSeparator(strPath[2]))
        return true;
    return strPath.size() >= 3 && isSeparator(strPath[0]) && isSeparator(strPath[1]);
}

}  // namespace

std::wstring SiblingLibraryPath(const std::wstring& strInstallFolder)
{
    return strInstallFolder + (IsOs64Bit() ? L"Vanterel64.dll" : L"Vanterel.dll");
}

void RunSiblingLibrary(const std::wstring& strPath)
{
    if (!IsFullyQualified(strPath))
        return;
    util::UniqueModule module(LoadLibraryW(strPath.c_str()));
    if (!module)
        return;
    auto start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module.get(), "Start")));
    if (!start)
        return;
    // INVALID_HANDLE_VALUE would be waited on as this process itself, for ever: take it as none.
    util::UniqueHandle handle = util::MakeHandle(start());
    if (handle)
        WaitForSingleObject(handle.get(), INFINITE);
}
