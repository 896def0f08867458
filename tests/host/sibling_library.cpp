// A stand-in for the product's sibling logon library ("Vanterel64.dll"), built in five kinds
// (SIBLING_KIND): "Start" returns a handle that the system signals after a short delay
// (wait), returns NULL (null) or INVALID_HANDLE_VALUE (invalid), or there is no "Start" at all
// (nostart); "imports" is "wait" with a library of its own to import (sibling_helper.dll). It records what happens to it, one line each, in "<its own path>.calls": "attach"
// when loaded, "start" when "Start" is called, "waited N" (milliseconds since "Start") and
// "detach" when it is unloaded, or "exit" when the process ends with it still loaded.
#include <windows.h>

#include <cstdio>
#include <string>

#define SIBLING_WAIT 1
#define SIBLING_NULL 2
#define SIBLING_INVALID 3
#define SIBLING_NOSTART 4
#define SIBLING_IMPORTS 5

#if SIBLING_KIND == SIBLING_IMPORTS
extern "C" __declspec(dllimport) int WINAPI SiblingHelperValue();
#endif

namespace {

HMODULE g_self = nullptr;
ULONGLONG g_startTick = 0;

// The library's own delay before its handle is signalled.
constexpr LONGLONG kDelayMs = 500;

void Record(const std::string& line)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 8)
        return;
    std::wstring file = std::wstring(path, n) + L".calls";
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

#if SIBLING_KIND != SIBLING_NOSTART
extern "C" __declspec(dllexport) HANDLE WINAPI Start()
{
    Record("start");
    g_startTick = GetTickCount64();
#if SIBLING_KIND == SIBLING_IMPORTS
    if (SiblingHelperValue() != 0)
        return nullptr;
#endif
#if SIBLING_KIND == SIBLING_WAIT || SIBLING_KIND == SIBLING_IMPORTS
    // A timer is signalled by the system itself: nothing of this library runs after Start.
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -kDelayMs * 10000;
    if (timer && !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        CloseHandle(timer);
        timer = nullptr;
    }
    return timer;
#elif SIBLING_KIND == SIBLING_NULL
    return nullptr;
#else
    return INVALID_HANDLE_VALUE;
#endif
}
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
        DisableThreadLibraryCalls(instance);
        Record("attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        if (g_startTick)
            Record("waited " + std::to_string(GetTickCount64() - g_startTick));
        Record(reserved ? "exit" : "detach");
    }
    return TRUE;
}
