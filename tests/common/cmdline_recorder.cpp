// Test program: appends how it was started (command line, show-window request, desktop)
// to the file beside itself named after it with ".txt", then exits.
#include <windows.h>

#include <string>

namespace {

void AppendUtf8(HANDLE hFile, const std::wstring& text)
{
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(cb, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], cb, nullptr, nullptr);
    DWORD dwWritten = 0;
    WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr);
}

}  // namespace

int wmain()
{
    wchar_t szSelf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    GetStartupInfoW(&si);

    // Written under a temporary name and renamed, so a reader never sees half a record.
    const std::wstring strRecord = std::wstring(szSelf) + L".txt";
    const std::wstring strPartial = strRecord + L"." + std::to_wstring(GetCurrentProcessId());
    HANDLE hFile = CreateFileW(strPartial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return 1;
    const bool bHidden = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE;
    AppendUtf8(hFile, std::wstring(GetCommandLineW()) + L"\n" + (bHidden ? L"hidden" : L"shown") + L"\n" +
                          (si.lpDesktop ? si.lpDesktop : L"") + L"\n");
    CloseHandle(hFile);
    return MoveFileW(strPartial.c_str(), strRecord.c_str()) ? 0 : 2;
}
