/*
 * Answers two questions about the system with a fresh query each time.
 */
#include "SystemInfo.h"

#include <windows.h>

bool IsOs64Bit()
{
    SYSTEM_INFO info = {};
    // GetSystemInfo would describe the emulated x86 processor to a 32-bit process under WOW64.
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsOsMajorVersion5()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return false;
    return info.dwMajorVersion == 5;
}
