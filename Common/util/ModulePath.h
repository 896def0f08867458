// This module's handle and the paths of files beside it.
#pragma once
#include <windows.h>
#include <string>

// The module that holds this code (DLL or program), without raising its reference count;
// null when it cannot be had.
HMODULE GetCurrentModuleHandle();

// This module's folder with its final backslash, then fileName; both in the system code page.
// Empty when the folder cannot be found or the whole path does not fit in MAX_PATH - 1
// characters: a cut-short path would name some other file.
std::string GetModuleFilePath(const std::string& fileName);

// Turns an NT device path ("\Device\HarddiskVolume1\dir\file") into a drive path
// ("C:\dir\file"); the device name must end at a backslash or at the end of the path.
// Gives FALSE when no drive has that device (dosPath then holds a copy of devicePath) or when
// a drive's device cannot be queried (dosPath untouched). dosPath must hold as many characters
// as devicePath and its terminator.
BOOL DevicePathToDosPath(const wchar_t* devicePath, wchar_t* dosPath);
