// Where test programs find the build's binaries.
#pragma once
#include <string>

namespace testsupport {

// Folder of the running program, with a trailing backslash.
std::wstring ProgramDir();

// Full path of Quorlin64.dll, which the build puts beside every test program.
std::wstring ProviderDllPath();

}  // namespace testsupport
