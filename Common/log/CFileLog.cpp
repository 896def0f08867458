#include "CFileLog.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "SystemFormat.h"
#include "logbook"

using quillet::logbook::FormatBounded;
using quillet::logbook::ILogbookManager;

namespace {

constexpr long kLimitBytes = 10485760;  // 10 MiB
constexpr size_t kMessageRoom = 1952;
constexpr size_t kWideMessageRoom = 1900;
const char kTestLog[] = "c:\\Test.log";

union {
    char text[4096];
    wchar_t wide[2048];
} g_testBuffer;

// Appends line and CR LF to a file, or deletes the file instead once it is above 10 MiB.
// Binary mode, so the line ends in one CR LF.
void AppendLine(const char* file, const char* line, size_t length)
{
    FILE* out = fopen(file, "ab");
    if (!out)
        return;
    fseek(out, 0, SEEK_END);
    if (ftell(out) > kLimitBytes) {
        fclose(out);
        DeleteFileA(file);
        return;
    }
    fwrite(line, 1, length, out);
    fwrite("\r\n", 1, 2, out);
    fclose(out);
}

// The date-and-time prefix, then the message cut at its room.
size_t StampedLine(char* line, size_t size, const char* format, va_list args)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    memset(line, 0, size);
    int stamp = snprintf(line, size, "%d-%02d-%02d %02d:%02d:%02d    ", now.wYear, now.wMonth, now.wDay, now.wHour,
                         now.wMinute, now.wSecond);
    if (stamp < 0)
        return 0;
    FormatBounded(line + stamp, kMessageRoom, format, args);
    return strlen(line);
}

}  // namespace

// When the temporary folder cannot be read, or the dated path would not fit, nothing is
// created and logger 0 writes no files: its default folder is relative to the host's
// current folder, which for LogonUI is the system folder.
CFileLog::CFileLog()
{
    memset(buffer, 0, sizeof buffer);
    memset(path, 0, sizeof path);
    SYSTEMTIME now;
    GetLocalTime(&now);

    char temp[260] = {};
    DWORD length = GetTempPathA(sizeof temp, temp);
    ILogbookManager* service = ILogbookManager::instance();
    if (length > 0 && length < sizeof temp) {
        std::string folder = temp;
        if (folder.back() != '\\')
            folder += '\\';
        folder += "Log";
        char dated[300];
        int n = snprintf(dated, sizeof dated, "%s\\%4d%02d%02d.log", folder.c_str(), now.wYear, now.wMonth, now.wDay);
        if (n > 0 && static_cast<size_t>(n) < sizeof path) {
            memcpy(path, dated, static_cast<size_t>(n) + 1);
            SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
        }
    }
    if (path[0])
        service->setLoggerPath(0, path);
    else
        service->setLoggerOutFile(0, false);
    service->start();
    service->setLoggerLevel(0, quillet::logbook::LOG_TRACE);
}

CFileLog::~CFileLog() {}

void CFileLog::Write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = StampedLine(buffer, sizeof buffer, format, args);
    va_end(args);
    if (path[0])
        AppendLine(path, buffer, length);
}

void WriteTestLogA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = StampedLine(g_testBuffer.text, sizeof g_testBuffer.text, format, args);
    va_end(args);
    AppendLine(kTestLog, g_testBuffer.text, length);
}

// The wide line is written in the system code page, as the 8-bit lines beside it are.
void WriteTestLogW(const wchar_t* format, ...)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t* line = g_testBuffer.wide;
    const size_t size = sizeof g_testBuffer.wide / sizeof(wchar_t);
    wmemset(line, 0, size);
    int stamp = wsprintfW(line, L"%d-%02d-%02d %02d:%02d:%02d    ", now.wYear, now.wMonth, now.wDay, now.wHour,
                          now.wMinute, now.wSecond);
    if (stamp < 0 || !format)
        return;
    va_list args;
    va_start(args, format);
    _vsnwprintf(line + stamp, kWideMessageRoom - 1, format, args);
    va_end(args);
    line[stamp + kWideMessageRoom - 1] = L'\0';

    char text[sizeof g_testBuffer.wide * 2];
    int bytes = WideCharToMultiByte(CP_ACP, 0, line, -1, text, sizeof text, nullptr, nullptr);
    if (bytes > 0)
        AppendLine(kTestLog, text, static_cast<size_t>(bytes - 1));
}
