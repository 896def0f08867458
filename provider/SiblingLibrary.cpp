#include "SiblingLibrary.h"

#include <windows.h>

#include "LibraryLoad.h"
#include "SystemInfo.h"
#include "WinHandles.h"
#include "logbook"

namespace {

using StartFn = HANDLE(WINAPI*)();

}  // namespace

std::wstring SiblingLibraryPath(const std::wstring& strInstallFolder)
{
    return strInstallFolder + (IsOs64Bit() ? L"Vanterel64.dll" : L"Vanterel.dll");
}

void RunSiblingLibrary(const std::wstring& strPath)
{
    // Its own imports come from its folder and the system folder: never from PATH or the
    // current folder, where anyone may put a file that would then run inside LogonUI.
    util::UniqueModule module = util::LoadLibraryFromItsFolder(strPath);
    if (!module) {
        LOG_FORMAT(0, LOG_DEBUG, "load %S failed, err = %d", strPath.c_str(), static_cast<int>(GetLastError()));
        return;
    }
    auto start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(module.get(), "Start")));
    if (!start) {
        LOG_FORMAT(0, LOG_DEBUG, "no Start in %S", strPath.c_str());
        return;
    }
    // INVALID_HANDLE_VALUE would be waited on as this process itself, for ever: take it as none.
    util::UniqueHandle handle = util::MakeHandle(start());
    if (handle)
        WaitForSingleObject(handle.get(), INFINITE);
}
