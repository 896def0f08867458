/*
 * Opens a SQLite file and turns each write or read into one SQL statement built with
 * sqlite3_mprintf. The constructor leaves an open handle in m_db, which the other methods share
 * and the destructor closes. Writes go through Exec, which reports an SQL error as a test failure
 * and carries on. Get runs its own statement, because Exec takes no result rows.
 */
#include "ConfigDatabase.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

std::string ToUtf8(const std::wstring& text)
{
    // WideCharToMultiByte fails on a length of 0, so empty text is answered before the call.
    if (text.empty()) return std::string();
    const int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(cb, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], cb, nullptr, nullptr);
    return out;
}

namespace {

std::wstring FromUtf8(const char* text)
{
    // With length -1 the count includes the terminator: "abc" gives 4, so the string gets 3
    // characters. A count of 0 means the conversion failed and gives an empty string.
    const int cch = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(cch > 0 ? cch - 1 : 0, L'\0');
    if (cch > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], cch);
    return out;
}

}  // namespace

ConfigDatabase::ConfigDatabase(const std::wstring& strPath)
{
    const std::string path = ToUtf8(strPath);
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        return;
    }
    // A statement that meets another connection's lock retries for up to 60 seconds before it
    // fails as busy.
    sqlite3_busy_timeout(m_db, 60000);
    for (const char* table : {"userinfo_elec", "userinfo_emer", "userinfo_net", "common", "common_blob"})
        Exec(std::string("CREATE TABLE IF NOT EXISTS [") + table +
             "]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));");
}

ConfigDatabase::~ConfigDatabase()
{
    // SQLite can hand out a handle even when opening fails, and it must still be closed; closing a
    // null handle does nothing.
    sqlite3_close(m_db);
}

void ConfigDatabase::Exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
}

void ConfigDatabase::Put(const char* table, const std::wstring& strKey, const std::wstring& strValue)
{
    // %Q adds the quotes and doubles any quote inside the text, so it's stored unchanged. REPLACE
    // relies on the UNIQUE key column to drop the old row first.
    char* sql = sqlite3_mprintf("REPLACE INTO [%s] VALUES (%Q, %Q);", table, ToUtf8(strKey).c_str(),
                                ToUtf8(strValue).c_str());
    Exec(sql);
    sqlite3_free(sql);
}

void ConfigDatabase::PutNull(const char* table, const std::wstring& strKey)
{
    // NULL is written literally, since %Q would store an empty wide string as '' and not as NULL.
    char* sql = sqlite3_mprintf("REPLACE INTO [%s] VALUES (%Q, NULL);", table, ToUtf8(strKey).c_str());
    Exec(sql);
    sqlite3_free(sql);
}

void ConfigDatabase::Remove(const char* table, const std::wstring& strKey)
{
    char* sql = sqlite3_mprintf("DELETE FROM [%s] WHERE [key] = %Q;", table, ToUtf8(strKey).c_str());
    Exec(sql);
    sqlite3_free(sql);
}

std::wstring ConfigDatabase::Get(const char* table, const std::wstring& strKey)
{
    char* sql = sqlite3_mprintf("SELECT [value] FROM [%s] WHERE [key] = %Q;", table, ToUtf8(strKey).c_str());
    sqlite3_stmt* stmt = nullptr;
    std::wstring result = L"<none>";
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The text belongs to the statement, so it's copied before the finalize. A row holding
        // NULL gives "<null>", apart from a missing row.
        result = text ? FromUtf8(text) : L"<null>";
    }
    sqlite3_finalize(stmt);
    sqlite3_free(sql);
    return result;
}

void ConfigDatabase::PutAccount(const char* table, const std::wstring& strNetName, const std::wstring& strUser,
                                const std::wstring& strPwd)
{
    Put(table, L"userinfo", strNetName);
    Put(table, L"username", strUser);
    Put(table, L"pwd", strPwd);
}
