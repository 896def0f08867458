// The product's sibling logon library: loaded for one serialization, its "Start" called and
// the handle it returns waited on, without a time limit, before the logon goes on.
#pragma once
#include <string>

// The library's file in the install folder: the 64-bit one on a 64-bit system.
std::wstring SiblingLibraryPath(const std::wstring& strInstallFolder);

// Loads the library at the full path, calls "Start", waits for the handle it returns (none for
// NULL or INVALID_HANDLE_VALUE), closes it and unloads the library. A library that cannot be
// loaded or has no "Start" is skipped, with a debug line why: the logon goes on without it. A
// path that is not fully qualified is never loaded, so the search order cannot pick a library
// from another folder; the libraries it imports come from its own folder and the system folder.
void RunSiblingLibrary(const std::wstring& strPath);
