// The configuration store: a key/value store over the configuration database, one table per
// network account plus the shared tables "common" and "common_blob". Every operation answers
// with an int code and lets no exception out.
#pragma once

#include <map>
#include <string>

class SqlDb;

class CMoxSqlite final {
public:
    using ValueMap = std::map<std::string, std::string>;

    // The one process-wide instance, created on first use; released at unload.
    static CMoxSqlite* GetInstance();

    // Texts are NUL-terminated and in the system code page; network names are the bytes of
    // the name map. 0 is success, negative codes name the failure.
    virtual int SetAllValues(const std::map<std::string, ValueMap>& values);
    virtual int GetAllValues(ValueMap& out, const char* netName);
    virtual int InitDB(const wchar_t* dbPath);
    virtual int SetValue(const char* key, const char* value, const char* netName);
    virtual int GetValue(const char* key, std::string& value, const char* netName);

    CMoxSqlite(const CMoxSqlite&) = delete;
    CMoxSqlite& operator=(const CMoxSqlite&) = delete;

private:
    friend class CInstanceReleaser;

    CMoxSqlite() = default;
    ~CMoxSqlite() = default;

    // The table of a network name; empty when the network has none.
    std::string TableOf(const std::string& netName);

    // The statement is UTF-8 already: its texts were converted before they were quoted.
    int ExecDML(SqlDb& db, const char* statement);
    int ReplaceValues(SqlDb& db, const char* table, const ValueMap& rows);
    int ReplaceBlobs(SqlDb& db, const ValueMap& rows);
    int QueryValues(SqlDb& db, const char* table, ValueMap& out);
    int QueryBlobs(SqlDb& db, ValueMap& out);
    int QueryBlob(SqlDb& db, const char* key, std::string& value);

    static CMoxSqlite* s_pInstance;

    std::map<std::string, std::string> m_mapNetTable;
    std::string m_strDbPath;
};
