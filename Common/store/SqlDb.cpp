/*
 * Wraps one SQLite handle and reports failed statements as SqlException. open comes first, since
 * checkDB refuses statement calls while the handle is null. A text runs through sqlite3_exec,
 * through sqlite3_get_table for a whole result, or through compile, whose statement goes to an
 * SqlQuery already stepped once or to an SqlStatement not yet stepped. Such statements must be
 * finalized before close can succeed.
 */
#include "SqlDb.h"

#include <cstring>

#include <sqlite3.h>

#include "CodecVfs.h"
#include "PageCodec.h"
#include "SqliteMemory.h"

namespace {

constexpr int kDefaultBusyTimeoutMs = 60000;

// Before anything of the module can reach the engine.
const bool g_bZeroingAllocator = InstallZeroingAllocator();

// The length must match the text exactly, so a key with a zero byte inside is refused. The scan
// looks one byte past the limit: a 17-character text passed with nKey 16 measures 17 and fails.
bool acceptableKey(const char* szKey, int nKey)
{
    return szKey && nKey >= 0 && nKey <= CODEC_KEY_BYTES &&
           static_cast<int>(strnlen(szKey, CODEC_KEY_BYTES + 1)) == nKey;
}

}  // namespace

SqlDb::SqlDb() : m_pDB(nullptr), m_nBusyTimeoutMs(kDefaultBusyTimeoutMs) {}

// close throws while a statement is alive. An exception leaving a destructor would end the
// program, so it stops here and the handle stays open.
SqlDb::~SqlDb()
{
    try {
        close();
    } catch (...) {
    }
}

void SqlDb::open(const char* szFile)
{
    close();
    // Files go through the codec's layer, which leaves them plain unless a key is attached.
    codecRegisterVfs();
    int nRet = sqlite3_open_v2(szFile, &m_pDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (nRet != SQLITE_OK) {
        // The handle SQLite returned stays here; close or the destructor releases it.
        const char* szError = m_pDB ? sqlite3_errmsg(m_pDB) : nullptr;
        throw SqlException(nRet, szError);
    }
    // The timeout belongs to a connection, so the remembered value is applied to each newly opened
    // one; setBusyTimeout may come before open.
    sqlite3_busy_timeout(m_pDB, m_nBusyTimeoutMs);
}

void SqlDb::close()
{
    if (!m_pDB)
        return;
    if (sqlite3_close(m_pDB) != SQLITE_OK)
        throw SqlException(SQLDB_ERROR, "Unable to close database");
    m_pDB = nullptr;
}

void SqlDb::setBusyTimeout(int nMillisecs)
{
    m_nBusyTimeoutMs = nMillisecs;
    if (m_pDB)
        sqlite3_busy_timeout(m_pDB, m_nBusyTimeoutMs);
}

void SqlDb::checkDB()
{
    if (!m_pDB)
        throw SqlException(SQLDB_ERROR, "Database not open");
}

int SqlDb::execDML(const char* szSQL)
{
    checkDB();
    char* szError = nullptr;
    int nRet = sqlite3_exec(m_pDB, szSQL, nullptr, nullptr, &szError);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, szError, true);
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE; a CREATE TABLE leaves the
    // earlier count standing.
    return sqlite3_changes(m_pDB);
}

// Only the first statement of the text is compiled, and a text without one gives null, not an
// exception. The caller must see the result finalized.
sqlite3_stmt* SqlDb::compile(const char* szSQL)
{
    checkDB();
    const char* szTail = nullptr;
    sqlite3_stmt* pVM = nullptr;
    int nRet = sqlite3_prepare_v2(m_pDB, szSQL, -1, &pVM, &szTail);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, sqlite3_errmsg(m_pDB));
    return pVM;
}

SqlQuery SqlDb::execQuery(const char* szSQL)
{
    checkDB();
    sqlite3_stmt* pVM = compile(szSQL);
    int nRet = sqlite3_step(pVM);
    if (nRet == SQLITE_DONE)
        return SqlQuery(m_pDB, pVM, true);
    if (nRet == SQLITE_ROW)
        return SqlQuery(m_pDB, pVM, false);
    // A text without any statement lands here too: stepping null fails, finalizing it does not.
    nRet = sqlite3_finalize(pVM);
    throw SqlException(nRet, sqlite3_errmsg(m_pDB));
}

int SqlDb::execScalar(const char* szSQL, int nNullValue)
{
    SqlQuery q = execQuery(szSQL);
    if (q.eof() || q.numFields() < 1)
        throw SqlException(SQLDB_ERROR, "Invalid scalar query");
    if (q.fieldDataType(0) == SQLITE_NULL)
        return nNullValue;
    return q.getIntField(0);
}

SqlTable SqlDb::getTable(const char* szSQL)
{
    checkDB();
    char* szError = nullptr;
    char** paszResults = nullptr;
    int nRows = 0;
    int nCols = 0;
    int nRet = sqlite3_get_table(m_pDB, szSQL, &paszResults, &nRows, &nCols, &szError);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, szError, true);
    return SqlTable(paszResults, nRows, nCols);
}

SqlStatement SqlDb::compileStatement(const char* szSQL)
{
    checkDB();
    return SqlStatement(m_pDB, compile(szSQL));
}

void SqlDb::key(const char* szKey, int nKey)
{
    if (acceptableKey(szKey, nKey))
        sqlite3CodecAttach(m_pDB, 0, szKey, nKey);
}

void SqlDb::rekey(const char* szKey, int nKey)
{
    if (acceptableKey(szKey, nKey))
        sqlite3_rekey(m_pDB, szKey, nKey);
}

bool SqlDb::tableExists(const char* szTable)
{
    // Built to the name's full length: a long name is looked up, never cut short.
    SqlBuffer sql;
    // %Q adds the quotes and doubles any inside: it's becomes 'it''s'. count(*) yields one row
    // even for an unknown table, so execScalar returns 0 there and does not throw.
    const char* szSQL = sql.format("select count(*) from sqlite_master where type='table' and name=%Q", szTable);
    if (!szSQL)
        throw SqlException(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
    return execScalar(szSQL) > 0;
}

int64_t SqlDb::lastRowId()
{
    checkDB();
    return sqlite3_last_insert_rowid(m_pDB);
}

bool SqlDb::IsAutoCommitOn()
{
    checkDB();
    return sqlite3_get_autocommit(m_pDB) != 0;
}
