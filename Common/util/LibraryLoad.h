// Libraries loaded at run time, from folders that neither the current folder nor PATH can
// put another file in front of.
#pragma once
#include <string>

#include "WinHandles.h"

namespace util {

// A library of the system folder, by its file name ("winsta.dll"); a file of that name in the
// program's folder, the current folder or on PATH is never taken.
UniqueModule LoadSystemLibrary(const wchar_t* fileName);

// A library by its fully qualified path ("X:\..." or "\\server\..."); the libraries it imports
// come from its own folder and the system folder only. Any other path loads nothing
// (ERROR_BAD_PATHNAME): the loader would search for it.
UniqueModule LoadLibraryFromItsFolder(const std::wstring& fullPath);

}  // namespace util
