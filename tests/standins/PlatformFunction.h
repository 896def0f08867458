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

// The same, looked up on first use into a slot that needs no initialisation guard: for a spy
// behind one of the program's own import pointers, where a guard's own calls could come back.
template <class Fn>
Fn PlatformFunction(Fn& slot, const wchar_t* dll, const char* name)
{
    if (!slot) slot = PlatformFunction<Fn>(dll, name);
    return slot;
}

}  // namespace standins
