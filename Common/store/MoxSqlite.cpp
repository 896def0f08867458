#include "MoxSqlite.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "ConfigDbFormat.h"
#include "InstanceReleaser.h"
#include "SqlDb.h"
#include "SqliteDbGuard.h"
#include "TextConv.h"
#include "WipedMap.h"
#include "WipedString.h"

// Values may be passwords: every copy of a value the store makes lives in an owner that zeroes
// it before it is freed.

namespace {

// A statement text built in the wrapper's buffer; zeroed before the buffer frees it.
class StatementText {
public:
    StatementText() = default;
    ~StatementText() { Wipe(); }
    StatementText(const StatementText&) = delete;
    StatementText& operator=(const StatementText&) = delete;

    // The engine failing to allocate the text ends the operation as any other failure does.
    template <class... Args>
    const char* Format(const char* format, Args... args)
    {
        Wipe();
        m_pszText = m_buffer.format(format, args...);
        if (!m_pszText)
            throw std::bad_alloc();
        return m_pszText;
    }

private:
    void Wipe()
    {
        if (m_pszText)
            SecureZeroMemory(const_cast<char*>(m_pszText), std::strlen(m_pszText));
        m_pszText = nullptr;
    }

    SqlBuffer m_buffer;
    const char* m_pszText = nullptr;
};

// The engine's text of a column, with SQL NULL read as the empty text.
const char* Text(const char* field)
{
    return field ? field : "";
}

// A text column in the code page. The engine's text reaches Utf8ToAnsi (which takes a string)
// through a copy that is zeroed as it goes: the column may hold a password.
std::string AnsiText(const char* field)
{
    const WipedString<char> utf8(Text(field));
    return Utf8ToAnsi(utf8.Str());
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

// What a store operation answers for a failure on its way out: -1, for a wrapper failure and
// for any other exception alike (a statement that could not be built wrote or read nothing);
// none leaves the store.
template <class Work>
int Guarded(Work work)
{
    try {
        return work();
    } catch (...) {
        return -1;
    }
}

}  // namespace

CMoxSqlite* CMoxSqlite::s_pInstance = nullptr;

// The one releaser: the header only declares the class, so no other unit registers a release.
// Its priority places it in the module's static order after the file-log object (which comes
// earlier) and before the statics of default priority, whatever the link order; it is
// destroyed in the reverse order, before the logging service.
static CInstanceReleaser s_instanceReleaser __attribute__((init_priority(65000)));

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
    return Guarded([&] {
        m_strDbPath = WideToUtf8(dbPath);
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        for (const configdb::TableInfo& table : configdb::g_tables) {
            char exists[256];
            std::snprintf(exists, sizeof exists, configdb::g_szTableExistsFormat, table.szName);
            if (db.execScalar(exists, 0) < 1) {
                // A table that cannot be created does not stop the others.
                StatementText create;
                ExecDML(db, create.Format(configdb::g_szCreateTableFormat, table.szName));
            }
        }
        for (const configdb::NetTableEntry& entry : configdb::g_netTables)
            m_mapNetTable[entry.szNetName] = entry.szTable;
        db.close();
        return 0;
    });
}

int CMoxSqlite::SetAllValues(const std::map<std::string, ValueMap>& values)
{
    return Guarded([&] {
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
    });
}

int CMoxSqlite::GetAllValues(ValueMap& out, const char* netName)
{
    if (!netName)
        return -1;
    return Guarded([&] {
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        const std::string table = TableOf(netName);
        if (table.empty()) {
            db.close();
            return -2;
        }
        const int nRead =
            table == configdb::g_szBlobTable ? QueryBlobs(db, out) : QueryValues(db, table.c_str(), out);
        db.close();
        // An empty table is no failure.
        return nRead == -1 ? -1 : 0;
    });
}

int CMoxSqlite::SetValue(const char* key, const char* value, const char* netName)
{
    if (!key)
        return -1;
    if (!value)
        return -2;
    if (!netName)
        return -3;
    return Guarded([&] {
        CSqliteDbGuard guard(m_strDbPath.c_str());
        SqlDb& db = *guard.Get();
        WipedMap rows;
        rows.Map()[key] = value;
        const std::string table = TableOf(netName);
        int nResult = 0;
        if (table.empty())
            nResult = -4;
        else if (table == configdb::g_szBlobTable)
            ReplaceBlobs(db, rows.Map());
        else if (ReplaceValues(db, table.c_str(), rows.Map()) < 0)
            nResult = -1;
        db.close();
        return nResult;
    });
}

int CMoxSqlite::GetValue(const char* key, std::string& value, const char* netName)
{
    if (!key)
        return -2;
    if (!netName)
        return -3;
    return Guarded([&] {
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
            StatementText select;
            SqlQuery query = db.execQuery(select.Format("select [value] from %s where [key]=%Q;", table.c_str(), key));
            if (query.eof()) {
                nResult = -2;
            } else {
                const WipedString<char> read(AnsiText(query.fieldValue("value")));
                read.CopyTo(value);
            }
        }
        db.close();
        return nResult;
    });
}

int CMoxSqlite::ExecDML(SqlDb& db, const char* statement)
{
    return Guarded([&] { return db.execDML(statement); });
}

int CMoxSqlite::ReplaceValues(SqlDb& db, const char* table, const ValueMap& rows)
{
    // Every row is its own transaction: a failed one does not keep the others from the file.
    int nChanged = 0;
    bool bFailed = false;
    for (const auto& [key, value] : rows) {
        // Each text is UTF-8 before it is quoted: converted after quoting, a lead byte of the
        // code page would take the quote that ends the text with it into one character.
        const std::string utf8Key = AnsiToUtf8(key);
        const WipedString<char> utf8Value(AnsiToUtf8(value));
        StatementText replace;
        const char* statement = replace.Format(configdb::g_szReplaceRowFormat, table, utf8Key.c_str(), utf8Value.Str().c_str());
        const int n = ExecDML(db, statement);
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
        // The statement runs as built, the key in the caller's bytes; the coded text holds
        // neither a NUL nor a quote.
        StatementText replace;
        db.execDML(replace.Format(configdb::g_szReplaceRowFormat, configdb::g_szBlobTable, key.c_str(), coded));
    }
    return 0;
}

int CMoxSqlite::QueryValues(SqlDb& db, const char* table, ValueMap& out)
{
    return Guarded([&] {
        StatementText select;
        SqlQuery query = db.execQuery(select.Format("select * from %s ;", table));
        if (query.eof())
            return -2;
        // Rows read before a failure stay in out.
        for (; !query.eof(); query.nextRow()) {
            const std::string key = AnsiText(query.fieldValue("key"));
            const WipedString<char> read(AnsiText(query.fieldValue("value")));
            read.CopyTo(out[key]);
        }
        return 0;
    });
}

int CMoxSqlite::QueryBlobs(SqlDb& db, ValueMap& out)
{
    return Guarded([&] {
        StatementText select;
        SqlQuery query = db.execQuery(select.Format("select * from %s;", configdb::g_szBlobTable));
        if (query.eof())
            return -2;
        SqlBinary coder;
        for (; !query.eof(); query.nextRow()) {
            const std::string key = Text(query.fieldValue("key"));
            const WipedString<char> read(Decode(coder, query.fieldValue("value")));
            read.CopyTo(out[key]);
        }
        return 0;
    });
}

int CMoxSqlite::QueryBlob(SqlDb& db, const char* key, std::string& value)
{
    return Guarded([&] {
        StatementText select;
        SqlQuery query =
            db.execQuery(select.Format("select [value] from %s where [key]=%Q;", configdb::g_szBlobTable, key));
        if (query.eof())
            return -2;
        SqlBinary coder;
        const WipedString<char> read(Decode(coder, query.fieldValue("value")));
        read.CopyTo(value);
        return 0;
    });
}
