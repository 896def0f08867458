// Owners for the Win32 handles the utilities open: each closes what it holds, on every path.
#pragma once
#include <windows.h>
#include <memory>

namespace util {

struct HandleCloser {
    void operator()(HANDLE h) const noexcept
    {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
// A kernel handle (process, snapshot); INVALID_HANDLE_VALUE counts as none.
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

inline UniqueHandle MakeHandle(HANDLE h)
{
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

struct RegKeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using UniqueRegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyCloser>;

struct ModuleFreer {
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
// A module loaded with LoadLibraryW or LoadLibraryExW.
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

struct LocalFreer {
    void operator()(void* p) const noexcept { LocalFree(p); }
};
// A block the system allocated with LocalAlloc for the caller.
template <typename T>
using UniqueLocal = std::unique_ptr<T, LocalFreer>;

struct CrtFreer {
    void operator()(void* p) const noexcept { free(p); }
};
// A block from the runtime's malloc.
template <typename T>
using UniqueMalloc = std::unique_ptr<T, CrtFreer>;

}  // namespace util
