#include "LibraryLoad.h"

#include <windows.h>

#include <cwctype>

namespace util {

namespace {

// Windows 7 without its loader update knows no LOAD_LIBRARY_SEARCH_ flag and answers so.
bool SearchFlagsUnknown()
{
    return GetLastError() == ERROR_INVALID_PARAMETER;
}

bool IsFullyQualified(const std::wstring& path)
{
    const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && isSeparator(path[2]))
        return true;
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]);
}

}  // namespace

UniqueModule LoadSystemLibrary(const wchar_t* fileName)
{
    UniqueModule module(LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module || !SearchFlagsUnknown())
        return module;
    wchar_t folder[MAX_PATH];
    const UINT cch = GetSystemDirectoryW(folder, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return nullptr;
    // By its full path, its own imports looked for in the system folder first.
    const std::wstring path = std::wstring(folder, cch) + L"\\" + fileName;
    return UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

UniqueModule LoadLibraryFromItsFolder(const std::wstring& fullPath)
{
    if (!IsFullyQualified(fullPath)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    UniqueModule module(LoadLibraryExW(fullPath.c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (module || !SearchFlagsUnknown())
        return module;
    // Its own folder first, then the standard order.
    return UniqueModule(LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace util
