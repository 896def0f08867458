// The loader of a Windows 7 without its loader update: its LoadLibraryExW knows no
// LOAD_LIBRARY_SEARCH_ flag and refuses every call that carries one.
#pragma once
#include <windows.h>

namespace standins {

constexpr DWORD kLoadLibrarySearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                          LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                          LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// True, with the old loader's ERROR_INVALID_PARAMETER set, when it would refuse these flags.
inline bool OldLoaderRefuses(DWORD flags)
{
    if (!(flags & kLoadLibrarySearchFlags))
        return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace standins
