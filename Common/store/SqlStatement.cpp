/*
 * Runs a compiled SQLite statement that this object owns. Values are bound by position, or by name
 * after a lookup of the position, and then execDML runs the statement for its change count or
 * execQuery hands its rows to an SqlQuery. SQLite accepts bindings only while the statement is
 * reset, so a statement stepped by execQuery needs reset() before new values. A failing engine
 * code is thrown as SqlException.
 */
#include "SqlStatement.h"

#include <sqlite3.h>

#include "FinalizeQuietly.h"
#include "SqlException.h"

SqlStatement::SqlStatement() : m_pDB(nullptr), m_pVM(nullptr) {}

SqlStatement::SqlStatement(sqlite3* pDB, sqlite3_stmt* pVM) : m_pDB(pDB), m_pVM(pVM) {}

SqlStatement::SqlStatement(SqlStatement& rhs) : SqlStatement()
{
    takeFrom(rhs);
}

SqlStatement::SqlStatement(SqlStatement&& rhs) : SqlStatement()
{
    takeFrom(rhs);
}

SqlStatement& SqlStatement::operator=(SqlStatement& rhs)
{
    // Self-assignment has to be skipped: releasing this object's statement would destroy the very
    // one about to be taken.
    if (this != &rhs) {
        finalizeQuietly(*this);
        takeFrom(rhs);
    }
    return *this;
}

SqlStatement& SqlStatement::operator=(SqlStatement&& rhs)
{
    // The cast picks the lvalue overload, so both assignments share its self-check and release.
    return *this = static_cast<SqlStatement&>(rhs);
}

SqlStatement::~SqlStatement()
{
    finalizeQuietly(*this);
}

void SqlStatement::takeFrom(SqlStatement& rhs)
{
    // Whatever this object held is overwritten, not released, so callers must have let go of it
    // first. The source keeps its m_pDB but loses m_pVM, so running it later fails in checkVM, not
    // in checkDB.
    m_pDB = rhs.m_pDB;
    m_pVM = rhs.m_pVM;
    rhs.m_pVM = nullptr;
}

void SqlStatement::checkDB()
{
    if (!m_pDB)
        throw SqlException(SQLDB_ERROR, "Database not open");
}

void SqlStatement::checkVM()
{
    if (!m_pVM)
        throw SqlException(SQLDB_ERROR, "Null Virtual Machine pointer");
}

int SqlStatement::execDML()
{
    checkDB();
    checkVM();
    if (sqlite3_step(m_pVM) == SQLITE_DONE) {
        // The count is that of the connection's latest INSERT, UPDATE or DELETE; a statement of
        // another kind, such as CREATE TABLE, leaves the earlier number standing.
        int nRowsChanged = sqlite3_changes(m_pDB);
        int nRet = sqlite3_reset(m_pVM);
        if (nRet != SQLITE_OK)
            throw SqlException(nRet, sqlite3_errmsg(m_pDB));
        return nRowsChanged;
    }
    // After a failed step, sqlite3_reset returns that step's error code, which is why its result
    // is what gets thrown.
    int nRet = sqlite3_reset(m_pVM);
    throw SqlException(nRet, sqlite3_errmsg(m_pDB));
}

SqlQuery SqlStatement::execQuery()
{
    checkDB();
    checkVM();
    // The first step is taken here, so the query starts already on its first row, or at its end
    // when there is none. The last argument, false, leaves finalizing to this object.
    int nRet = sqlite3_step(m_pVM);
    if (nRet == SQLITE_DONE)
        return SqlQuery(m_pDB, m_pVM, true, false);
    if (nRet == SQLITE_ROW)
        return SqlQuery(m_pDB, m_pVM, false, false);
    nRet = sqlite3_reset(m_pVM);
    throw SqlException(nRet, sqlite3_errmsg(m_pDB));
}

void SqlStatement::bind(int nParam, const char* szValue)
{
    checkVM();
    // The length -1 means up to the terminator, and SQLITE_TRANSIENT makes SQLite copy the text,
    // so the caller's buffer may go at once. A null szValue binds SQL NULL.
    int nRet = sqlite3_bind_text(m_pVM, nParam, szValue, -1, SQLITE_TRANSIENT);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, "Error binding string param");
}

void SqlStatement::bind(int nParam, int nValue)
{
    checkVM();
    int nRet = sqlite3_bind_int(m_pVM, nParam, nValue);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, "Error binding int param");
}

void SqlStatement::bind(int nParam, double dValue)
{
    checkVM();
    int nRet = sqlite3_bind_double(m_pVM, nParam, dValue);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, "Error binding double param");
}

void SqlStatement::bind(int nParam, const unsigned char* blobValue, int nLen)
{
    checkVM();
    int nRet = sqlite3_bind_blob(m_pVM, nParam, blobValue, nLen, SQLITE_TRANSIENT);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, "Error binding blob param");
}

void SqlStatement::bindNull(int nParam)
{
    checkVM();
    int nRet = sqlite3_bind_null(m_pVM, nParam);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, "Error binding NULL param");
}

int SqlStatement::bindParameterIndex(const char* szParam)
{
    checkVM();
    int nParam = sqlite3_bind_parameter_index(m_pVM, szParam);
    // SQLite numbers parameters from 1, which leaves 0 to mean "no such name". The name includes
    // its prefix, as in ":id".
    if (nParam == 0) {
        // Formatted to the name's full length, however long it is.
        char* szDetail = sqlite3_mprintf("Parameter '%s' is not valid for this statement", szParam);
        throw SqlException(SQLDB_ERROR, szDetail, true);
    }
    return nParam;
}

void SqlStatement::bind(const char* szParam, const char* szValue)
{
    bind(bindParameterIndex(szParam), szValue);
}

void SqlStatement::bind(const char* szParam, int nValue)
{
    bind(bindParameterIndex(szParam), nValue);
}

void SqlStatement::bind(const char* szParam, double dValue)
{
    bind(bindParameterIndex(szParam), dValue);
}

void SqlStatement::bind(const char* szParam, const unsigned char* blobValue, int nLen)
{
    bind(bindParameterIndex(szParam), blobValue, nLen);
}

void SqlStatement::bindNull(const char* szParam)
{
    bindNull(bindParameterIndex(szParam));
}

void SqlStatement::reset()
{
    if (!m_pVM)
        return;
    // The result repeats the error of the last step, so this can throw for an earlier failure
    // although the statement has been reset.
    int nRet = sqlite3_reset(m_pVM);
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, sqlite3_errmsg(m_pDB));
}

void SqlStatement::finalize()
{
    if (!m_pVM)
        return;
    int nRet = sqlite3_finalize(m_pVM);
    // Cleared before the throw: SQLite has destroyed the statement even when it returns an error,
    // and a second finalize must not see it.
    m_pVM = nullptr;
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, sqlite3_errmsg(m_pDB));
}
