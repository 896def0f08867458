/*
 * Finds the folder of the module containing this code and builds paths to files beside it.
 * GetModuleFilePath first asks which file is mapped at the module's address and has
 * DevicePathToDosPath turn that device name into a drive path; if either step fails, it uses the
 * path the loader reports.
 */
#include "ModulePath.h"

#include "TextConv.h"

#include <psapi.h>
#include <cwchar>

namespace {

wchar_t AsciiUpper(wchar_t c)
{
    // Only a to z are folded, so the result does not depend on the locale.
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool StartsWithIgnoringAsciiCase(const wchar_t* text, const wchar_t* prefix, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // The test for the terminator keeps the loop from reading past a text shorter than the
        // prefix.
        if (text[i] == L'\0' || AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
    }
    return true;
}

bool IsFloppyDrive(const wchar_t* drive)
{
    const wchar_t letter = AsciiUpper(drive[0]);
    return (letter == L'A' || letter == L'B') && drive[1] == L':' && drive[2] == L'\\' && drive[3] == L'\0';
}

}  // namespace

HMODULE GetCurrentModuleHandle()
{
    HMODULE module = nullptr;
    // A function's own address identifies the module it lies in, whether DLL or program.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&GetCurrentModuleHandle), &module))
        return nullptr;
    return module;
}

std::string GetModuleFilePath(const std::string& fileName)
{
    HMODULE module = GetCurrentModuleHandle();

    wchar_t mapped[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    const DWORD mappedLength = GetMappedFileNameW(GetCurrentProcess(), module, mapped, MAX_PATH);
    // A name that fills the buffer may have been cut short: take the loader's path instead.
    const bool mappedWhole = mappedLength > 0 && mappedLength < MAX_PATH - 1;
    if (!mappedWhole || !DevicePathToDosPath(mapped, path)) {
        // The failed conversion may have left a copy of the device path here.
        wmemset(path, L'\0', MAX_PATH);
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return std::string();
    }

    wchar_t* lastBackslash = wcsrchr(path, L'\\');
    if (!lastBackslash) return std::string();
    // Cuts after the last backslash: "C:\app\lib.dll" becomes "C:\app\".
    lastBackslash[1] = L'\0';

    const std::wstring name = AnsiToWide(fileName.c_str());
    // One of the MAX_PATH elements is for the terminator, so wcscat below stays within path.
    if (wcslen(path) + name.size() > MAX_PATH - 1) return std::string();
    wcscat(path, name.c_str());
    return WideToAnsi(path);
}

BOOL DevicePathToDosPath(const wchar_t* devicePath, wchar_t* dosPath)
{
    if (!dosPath || !devicePath) return FALSE;

    wchar_t drives[1000] = {};
    const DWORD listLength = GetLogicalDriveStringsW(999, drives);
    if (listLength == 0 || listLength > 999) {
        wcscpy(dosPath, devicePath);
        return FALSE;
    }

    // The list is a run of terminated strings closed by an empty one, so each step skips a string
    // and its terminator.
    for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1) {
        if (IsFloppyDrive(drive)) continue;
        // QueryDosDeviceW wants "C:" without the backslash that the list has.
        const wchar_t letter[3] = {drive[0], drive[1], L'\0'};
        wchar_t device[100] = {};
        if (QueryDosDeviceW(letter, device, 100) == 0) return FALSE;

        // "\Device\HarddiskVolume1" must not claim "\Device\HarddiskVolume10\...".
        const size_t length = wcslen(device);
        if (length == 0 || !StartsWithIgnoringAsciiCase(devicePath, device, length)) continue;
        if (devicePath[length] != L'\\' && devicePath[length] != L'\0') continue;

        // "\Device\HarddiskVolume1" is 23 characters long, so what follows index 23, such as
        // "\dir\file", is put behind "C:".
        const std::wstring dos = std::wstring(letter) + (devicePath + length);
        wcscpy(dosPath, dos.c_str());
        return TRUE;
    }
    wcscpy(dosPath, devicePath);
    return FALSE;
}
