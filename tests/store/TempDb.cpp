/*
 * Builds a database path from the temporary folder, the running test's name, the process id and a
 * suffix, and deletes the files at that path on construction and destruction. A test that needs
 * several databases at once must give them different suffixes, or they share one file. Connections
 * have to be closed before the object goes, since an open file may resist deletion.
 */
#include "TempDb.h"

#include <windows.h>
#include <gtest/gtest.h>

namespace {

std::string ToUtf8(const std::wstring& s)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The count n includes the terminator, which the string does not count in its size.
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

TempDb::TempDb(const char* szSuffix)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::string name = "quorlin-store-";
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
        name += std::string(info->test_suite_name()) + "-" + info->name() + "-";
    name += std::to_string(GetCurrentProcessId()) + szSuffix + ".db";
    // A slash in a parameterized test's name would otherwise point into a folder.
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_strWidePath = dir + std::wstring(name.begin(), name.end());
    m_strPath = ToUtf8(m_strWidePath);
    remove();
}

TempDb::~TempDb()
{
    remove();
}

void TempDb::remove() const
{
    // The extra endings are SQLite's side files; a leftover one could affect a new database of the
    // same name.
    for (const wchar_t* ext : {L"", L"-journal", L"-wal", L"-shm"})
        DeleteFileW((m_strWidePath + ext).c_str());
}

std::string ReadFileBytes(const std::wstring& path)
{
    // Full sharing allows reading while the database is open elsewhere.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        bytes.append(buf, n);
    CloseHandle(h);
    return bytes;
}
