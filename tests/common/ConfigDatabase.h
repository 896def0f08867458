// Writes and reads the configuration database directly through SQLite, the way the
// product's installer leaves it: the five key/value tables, texts in UTF-8.
#pragma once
#include <string>

struct sqlite3;

class ConfigDatabase {
public:
    // Opens (creating) the file and creates the tables that are missing.
    explicit ConfigDatabase(const std::wstring& strPath);
    ~ConfigDatabase();
    ConfigDatabase(const ConfigDatabase&) = delete;
    ConfigDatabase& operator=(const ConfigDatabase&) = delete;

    // Texts given as UTF-16, stored as UTF-8.
    void Put(const char* table, const std::wstring& strKey, const std::wstring& strValue);
    void PutNull(const char* table, const std::wstring& strKey);
    void Remove(const char* table, const std::wstring& strKey);
    // The stored text, or "<none>" when there is no row.
    std::wstring Get(const char* table, const std::wstring& strKey);

    // Sets the account of a network table in one go.
    void PutAccount(const char* table, const std::wstring& strNetName, const std::wstring& strUser,
                    const std::wstring& strPwd);

private:
    void Exec(const std::string& sql);
    sqlite3* m_db = nullptr;
};

std::string ToUtf8(const std::wstring& text);
