/*
 * Finds a running process by its image name and can end it. KillProcess takes the id from
 * GetProcessIdByName, so it ends just the first match in the snapshot. Both return -1 for a null
 * or empty name and -2 for other failures.
 */
#include "ProcessMgr.h"

#include "WinHandles.h"

#include <windows.h>
#include <tlhelp32.h>

namespace {

bool SameImageName(const wchar_t* a, const wchar_t* b)
{
    auto upper = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b)) return false;
    // Equal only if both names ended together: "app.exe" does not match "app.exe2".
    return *a == *b;
}

}  // namespace

int CProcessMgr::GetProcessIdByName(const wchar_t* imageName)
{
    if (!imageName || !*imageName) return -1;

    util::UniqueHandle snapshot = util::MakeHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return -2;

    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (SameImageName(entry.szExeFile, imageName)) return static_cast<int>(entry.th32ProcessID);
    }
    return -2;
}

int CProcessMgr::KillProcess(const wchar_t* imageName)
{
    if (!imageName || !*imageName) return -1;

    const int processId = GetProcessIdByName(imageName);
    if (processId < 0) return -2;
    util::UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId)));
    if (!process) return -2;
    // The ended process gets exit code 4.
    return TerminateProcess(process.get(), 4) ? 0 : -2;
}
