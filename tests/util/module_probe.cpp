// Test DLL: answers what the module helpers say when their code lies in a DLL, not in the
// program that loaded it.
#include <windows.h>

#include <cstring>
#include <string>

#include "ModulePath.h"

extern "C" __declspec(dllexport) HMODULE ProbeCurrentModuleHandle()
{
    return GetCurrentModuleHandle();
}

// GetModuleFilePath of the name into the caller's buffer; false when it does not fit.
extern "C" __declspec(dllexport) bool ProbeModuleFilePath(const char* fileName, char* path, size_t size)
{
    const std::string result = GetModuleFilePath(fileName);
    if (result.size() >= size) return false;
    std::memcpy(path, result.c_str(), result.size() + 1);
    return true;
}
