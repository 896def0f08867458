/*
 * Gives each store test a database path of its own and two ways to look at the result without the
 * store: as plain bytes and through a direct SQLite connection. The path is built from the
 * temporary folder, the running test's name and the process id. TempDbFile clears that path when
 * it is constructed and again when it is destroyed, so a RawDb on the file must be gone by then,
 * or the deletion fails. RawDb reports SQLite errors as test failures and then returns what it
 * has, so callers need no error handling.
 */
#include "MoxSqliteTestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "TestPaths.h"

namespace storetest {

const char* const kElecName = "\xB5\xE7\xD7\xD3\xD5\xFE\xCE\xF1\xCD\xE2\xCD\xF8";
const char* const kEmerName = "\xD3\xA6\xBC\xB1\xD6\xB8\xBB\xD3\xCD\xF8";
const char* const kNetName = "\xBB\xA5\xC1\xAA\xCD\xF8";

std::string ToUtf8(const std::wstring& text)
{
    // The length -1 makes the count include the terminator: "abc" gives n = 4 and a string of 3.
    // The second call writes that fourth byte onto the string's own terminating zero. An empty
    // text gives n = 1 and skips the call.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

namespace {

std::wstring TempFolder()
{
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    // The folder comes with its closing backslash, so names can be appended directly; n does not
    // count the terminator.
    return std::wstring(buf, n);
}

std::wstring TestStem()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "mox_sqlite";
    // Names of parameterized tests contain slashes, which would be read as folder separators in
    // the path.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return L"mox_sqlite_" + std::wstring(name.begin(), name.end()) + L"_" +
           std::to_wstring(GetCurrentProcessId());
}

}  // namespace

std::string ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    // Sharing everything lets the file be read while a database connection still has it open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char buf[65536];
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so both conditions are needed.
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        bytes.append(buf, n);
    CloseHandle(h);
    return bytes;
}

// The UTF-8 path is made from m_path, which must stay declared before it in the class. Clearing
// here removes what an aborted run with the same name and process id left behind.
TempDbFile::TempDbFile(const wchar_t* suffix)
    : m_path(TempFolder() + TestStem() + suffix), m_utf8Path(ToUtf8(m_path))
{
    RemoveAll();
}

TempDbFile::~TempDbFile()
{
    RemoveAll();
}

void TempDbFile::RemoveAll() const
{
    // Results are ignored because these files are often absent.
    for (const wchar_t* ext : {L"", L"-journal", L"-wal", L"-shm"})
        DeleteFileW((m_path + ext).c_str());
}

bool TempDbFile::Exists() const
{
    return GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TempDbFile::Remove()
{
    return DeleteFileW(m_path.c_str()) != FALSE;
}

bool TempDbFile::CopyFixture(const wchar_t* fixtureName) const
{
    // FALSE lets the copy replace a file that is already there.
    return CopyFileW((testsupport::ProgramDir() + fixtureName).c_str(), m_path.c_str(), FALSE) != FALSE;
}

std::string TempDbFile::ReadBytes() const
{
    return ReadFileBytes(m_path);
}

bool TempDbFile::WriteBytes(const std::string& bytes) const
{
    // Opened without sharing, so this fails while another handle holds the file; existing contents
    // are dropped.
    HANDLE h = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
    return ok && n == bytes.size();
}

std::wstring MissingFolderPath(const wchar_t* fileName)
{
    return TempFolder() + TestStem() + L"_missing\\" + fileName;
}

RawDb::RawDb(const std::wstring& path)
{
    // Without the create flag a missing file is a failure instead of a new, empty database that
    // would hide the mistake.
    if (sqlite3_open_v2(ToUtf8(path).c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << ToUtf8(path) << ": " << sqlite3_errmsg(m_db);
}

RawDb::~RawDb()
{
    sqlite3_close(m_db);
}

bool RawDb::Exec(const std::string& sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error ? error : "");
    // SQLite allocated the message, so SQLite must free it; null is accepted.
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

std::vector<Row> RawDb::Rows(const std::string& sql)
{
    std::vector<Row> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // NULL becomes an empty optional, which keeps it distinct from an empty string.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                row.emplace_back();
                continue;
            }
            // The text is fetched before its size because fetching may convert the value, and the
            // size then applies to the converted text. Passing the size keeps zero bytes inside a
            // value. The copy is needed as the pointer does not outlive the next step.
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.emplace_back(std::string(text, sqlite3_column_bytes(stmt, i)));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::vector<std::string> RawDb::Tables()
{
    std::vector<std::string> names;
    for (const Row& row : Rows("select name from sqlite_master where type='table' order by rowid"))
        names.push_back(row[0].value_or(""));
    return names;
}

}  // namespace storetest
