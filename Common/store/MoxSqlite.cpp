#include "MoxSqlite.h"

#include <climits>
#include <cstdio>
#include <new>

#include "ConfigDbFormat.h"
#include "InstanceReleaser.h"
#include "SqlDb.h"
#include "SqliteDbGuard.h"
#include "TextConv.h"

namespace {

// The engine's text of a column, with SQL NULL read as the empty text.
const char* Text(const char* field)
{
    return field ? field : "";
}

// A statement text; the engine failing to allocate it is no wrapper failure.
template <class... Args>
const char* Format(SqlBuffer& buffer, const char* format, Args... args)
{
    const char* text = buffer.format(format, args...);
    if (!text)
        throw std::bad_alloc();
    return text;
}

// The bytes of a coded value; a NULL column holds none.
std::string Decode(SqlBinary& coder, const char* coded)
{
    if (!coded)
        return std::string();
    coder.setEncoded(reinterpret_cast<const unsigned char*>(coded));
    const unsigned char* bytes = coder.getBinary();
    return std::string(reinterpret_cast<const char*>(bytes), coder.getBinaryLength());
}

}  // namespace

CMoxSqlite* CMoxSqlite::s_pInstance = nullptr;

// The one releaser: the header only declares the class, so no other unit registers a release.
static CInstanceReleaser s_instanceReleaser;

CMoxSqlite* CMoxSqlite::GetInstance()
{
    if (!s_pInstance)
        s_pInstance = new CMoxSqlite();
    return s_pInstance;
}

CInstanceReleaser::~CInstanceReleaser()
{
    delete CMoxSqlite::s_pInstance;
    CMoxSqlite::s_pInstance = nullptr;
}

std::string CMoxSqlite::TableOf(const std::string& netName)
{
    // An unknown name stays in the map with no table.
    return m_mapNetTable[netName];
}

int CMoxSqlite::InitDB(const wchar_t* dbPath)
{
    try {
        m_strDbPath = WideToUtf8(dbPath);
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        for (const configdb::TableInfo& table : configdb::g_tables) {
            char exists[256];
            std::snprintf(exists, sizeof exists, configdb::g_szTableExistsFormat, table.szName);
            if (db.execScalar(exists, 0) < 1) {
                // A table that cannot be created does not stop the others.
                SqlBuffer create;
                ExecDML(db, Format(create, configdb::g_szCreateTableFormat, table.szName));
            }
        }
        for (const configdb::NetTableEntry& entry : configdb::g_netTables)
            m_mapNetTable[entry.szNetName] = entry.szTable;
        db.close();
        return 0;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::SetAllValues(const std::map<std::string, ValueMap>& values)
{
    try {
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        bool bRowFailed = false;
        for (const auto& [netName, rows] : values) {
            const std::string table = TableOf(netName);
            if (table.empty())
                continue;
            if (table == configdb::g_szBlobTable)
                ReplaceBlobs(db, rows);
            else if (ReplaceValues(db, table.c_str(), rows) < 0)
                bRowFailed = true;
        }
        db.close();
        return bRowFailed ? -1 : 0;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::GetAllValues(ValueMap& out, const char* netName)
{
    if (!netName)
        return -1;
    try {
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        const std::string table = TableOf(netName);
        if (table.empty()) {
            db.close();
            return -2;
        }
        const int nRead = table == configdb::g_szBlobTable ? QueryBlobs(db, out) : QueryValues(db, table.c_str(), out);
        db.close();
        // An empty table is no failure.
        return nRead == -1 ? -1 : 0;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::SetValue(const char* key, const char* value, const char* netName)
{
    if (!key)
        return -1;
    if (!value)
        return -2;
    if (!netName)
        return -3;
    try {
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        const ValueMap rows{{key, value}};
        const std::string table = TableOf(netName);
        if (table.empty()) {
            db.close();
            return -4;
        }
        int nResult = 0;
        if (table == configdb::g_szBlobTable)
            ReplaceBlobs(db, rows);
        else if (ReplaceValues(db, table.c_str(), rows) < 0)
            nResult = -1;
        db.close();
        return nResult;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::GetValue(const char* key, std::string& value, const char* netName)
{
    if (!key)
        return -2;
    if (!netName)
        return -3;
    try {
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        const std::string table = TableOf(netName);
        if (table.empty()) {
            db.close();
            return -5;
        }
        int nResult = 0;
        if (table == configdb::g_szBlobTable) {
            nResult = QueryBlob(db, key, value);
        } else {
            // The key is used as given: only keys that read the same in both encodings match.
            SqlBuffer select;
            SqlQuery query = db.execQuery(
                Format(select, "select [value] from %s where [key]=%Q;", table.c_str(), key));
            if (query.eof())
                nResult = -2;
            else
                value = Utf8ToAnsi(Text(query.fieldValue("value")));
        }
        db.close();
        return nResult;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::ExecDML(SqlDb& db, const std::string& statement)
{
    try {
        return db.execDML(AnsiToUtf8(statement).c_str());
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::ReplaceValues(SqlDb& db, const char* table, const ValueMap& rows)
{
    // Every row is its own transaction: a failed one does not keep the others from the file.
    int nChanged = 0;
    bool bFailed = false;
    for (const auto& [key, value] : rows) {
        SqlBuffer replace;
        const int n = ExecDML(db, Format(replace, "REPLACE INTO %s([key],[value]) VALUES(%Q,%Q);",
                                         table, key.c_str(), value.c_str()));
        if (n < 0)
            bFailed = true;
        else
            nChanged += n;
    }
    return bFailed ? -1 : nChanged;
}

int CMoxSqlite::ReplaceBlobs(SqlDb& db, const ValueMap& rows)
{
    SqlBinary coder;
    for (const auto& [key, value] : rows) {
        // Every byte counts, NULs included; a length beyond int makes the coder refuse it.
        const int nBytes = value.size() > INT_MAX ? INT_MAX : static_cast<int>(value.size());
        coder.setBinary(reinterpret_cast<const unsigned char*>(value.data()), nBytes);
        const char* coded = reinterpret_cast<const char*>(coder.getEncoded());
        SqlBuffer replace;
        // Keys and coded texts go in as they are: the coded text holds no NUL and no quote.
        db.execDML(Format(replace, "REPLACE INTO %s([key],[value]) VALUES(%Q,%Q);", configdb::g_szBlobTable,
                          key.c_str(), coded));
    }
    return 0;
}

int CMoxSqlite::QueryValues(SqlDb& db, const char* table, ValueMap& out)
{
    try {
        SqlBuffer select;
        SqlQuery query = db.execQuery(Format(select, "select * from %s ;", table));
        if (query.eof())
            return -2;
        for (; !query.eof(); query.nextRow()) {
            std::string key = Utf8ToAnsi(Text(query.fieldValue("key")));
            out[key] = Utf8ToAnsi(Text(query.fieldValue("value")));
        }
        return 0;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::QueryBlobs(SqlDb& db, ValueMap& out)
{
    try {
        SqlBuffer select;
        SqlQuery query = db.execQuery(Format(select, "select * from %s;", configdb::g_szBlobTable));
        if (query.eof())
            return -2;
        SqlBinary coder;
        for (; !query.eof(); query.nextRow()) {
            std::string key = Text(query.fieldValue("key"));
            out[key] = Decode(coder, query.fieldValue("value"));
        }
        return 0;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}

int CMoxSqlite::QueryBlob(SqlDb& db, const char* key, std::string& value)
{
    try {
        SqlBuffer select;
        SqlQuery query = db.execQuery(
            Format(select, "select [value] from %s where [key]=%Q;", configdb::g_szBlobTable, key));
        if (query.eof())
            return -2;
        SqlBinary coder;
        value = Decode(coder, query.fieldValue("value"));
        return 0;
    } catch (const SqlException&) {
        return -1;
    } catch (...) {
        return 0;
    }
}
