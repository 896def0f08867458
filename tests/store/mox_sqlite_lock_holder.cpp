// Holds a database locked the way another program of the product may: an exclusive
// transaction that writes one row, for a while, then commits.
//   mox_sqlite_lock_holder <database path> <milliseconds> <name of the event to set once locked>
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include <sqlite3.h>

namespace {

std::string ToUtf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

int Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 2;
    const DWORD holdMs = static_cast<DWORD>(_wtoi(argv[2]));
    HANDLE locked = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    sqlite3* db = nullptr;
    int rc = 3;
    if (locked && sqlite3_open_v2(ToUtf8(argv[1]).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        Exec(db, "BEGIN EXCLUSIVE; REPLACE INTO common([key],[value]) VALUES('holder','held');") == SQLITE_OK) {
        SetEvent(locked);
        Sleep(holdMs);
        rc = Exec(db, "COMMIT;") == SQLITE_OK ? 0 : 4;
    }
    sqlite3_close(db);
    if (locked)
        CloseHandle(locked);
    LocalFree(argv);
    return rc;
}
