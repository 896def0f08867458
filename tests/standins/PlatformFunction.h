// The platform's own function of a system DLL, fetched by name: what a stand-in forwards to
// where Wine does implement the call.
#pragma once
#include <windows.h>

namespace standins {

template <class Fn>
Fn PlatformFunction(const wchar_t* dll, const char* name)
{
    HMODULE module = LoadLibraryW(dll);  // stays loaded for the process
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(module ? GetProcAddress(module, name) : nullptr));
}

}  // namespace standins
