/*
 * Walks the rows of a prepared statement that has already been stepped once; the constructor is
 * told whether that step found a row. Callers test eof, read fields and call nextRow until eof is
 * true. Reads by name first look up the index. Copying, assigning and moving all hand the
 * statement over, and a null pointer marks an object without one, which checkVM refuses. Returned
 * texts and blobs belong to SQLite and last until the next step, finalization or conversion of
 * that column.
 */
#include "SqlQuery.h"

#include <cstring>

#include <sqlite3.h>

#include "FinalizeQuietly.h"
#include "SqlException.h"

SqlQuery::SqlQuery() : m_pDB(nullptr), m_pVM(nullptr), m_bEof(true), m_nCols(0), m_bOwnVM(false) {}

SqlQuery::SqlQuery(sqlite3* pDB, sqlite3_stmt* pVM, bool bEof, bool bOwnVM)
    : m_pDB(pDB), m_pVM(pVM), m_bEof(bEof), m_nCols(pVM ? sqlite3_column_count(pVM) : 0), m_bOwnVM(bOwnVM)
{
}

SqlQuery::SqlQuery(SqlQuery& rhs) : SqlQuery()
{
    takeFrom(rhs);
}

SqlQuery::SqlQuery(SqlQuery&& rhs) : SqlQuery()
{
    takeFrom(rhs);
}

SqlQuery& SqlQuery::operator=(SqlQuery& rhs)
{
    // Without this test, self-assignment would end with takeFrom clearing the object's own
    // pointer.
    if (this != &rhs) {
        // The old statement is dealt with first, because takeFrom overwrites the only pointer held
        // here.
        finalizeQuietly(*this);
        takeFrom(rhs);
    }
    return *this;
}

SqlQuery& SqlQuery::operator=(SqlQuery&& rhs)
{
    return *this = static_cast<SqlQuery&>(rhs);
}

SqlQuery::~SqlQuery()
{
    finalizeQuietly(*this);
}

// Clearing the source's pointer leaves one of the two objects to finalize the statement. The
// ownership flag travels along, so a borrowed statement stays borrowed.
void SqlQuery::takeFrom(SqlQuery& rhs)
{
    m_pDB = rhs.m_pDB;
    m_pVM = rhs.m_pVM;
    m_bEof = rhs.m_bEof;
    m_nCols = rhs.m_nCols;
    m_bOwnVM = rhs.m_bOwnVM;
    rhs.m_pVM = nullptr;
}

void SqlQuery::checkVM()
{
    if (!m_pVM)
        throw SqlException(SQLDB_ERROR, "Null Virtual Machine pointer");
}

void SqlQuery::checkIndex(int nField)
{
    // Three columns admit 0 to 2; with no columns even 0 is refused.
    if (nField < 0 || nField > m_nCols - 1)
        throw SqlException(SQLDB_ERROR, "Invalid field index requested");
}

int SqlQuery::numFields()
{
    checkVM();
    return m_nCols;
}

// The match is case-sensitive, and the first of several equal names wins.
int SqlQuery::fieldIndex(const char* szField)
{
    checkVM();
    if (szField) {
        for (int nField = 0; nField < m_nCols; nField++) {
            const char* szName = sqlite3_column_name(m_pVM, nField);
            if (szName && std::strcmp(szName, szField) == 0)
                return nField;
        }
    }
    throw SqlException(SQLDB_ERROR, "Invalid field name requested");
}

const char* SqlQuery::fieldName(int nCol)
{
    checkVM();
    checkIndex(nCol);
    return sqlite3_column_name(m_pVM, nCol);
}

// Null for an expression such as count(*), which has no declared type.
const char* SqlQuery::fieldDeclType(int nCol)
{
    checkVM();
    checkIndex(nCol);
    return sqlite3_column_decltype(m_pVM, nCol);
}

int SqlQuery::fieldDataType(int nCol)
{
    checkVM();
    checkIndex(nCol);
    return sqlite3_column_type(m_pVM, nCol);
}

const char* SqlQuery::fieldValue(int nField)
{
    checkVM();
    checkIndex(nField);
    return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, nField));
}

const char* SqlQuery::fieldValue(const char* szField)
{
    int nField = fieldIndex(szField);
    return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, nField));
}

// Deliberately unchecked: NULL and a column out of range read as 0.
int SqlQuery::getIntField(int nField)
{
    return sqlite3_column_int(m_pVM, nField);
}

int SqlQuery::getIntField(const char* szField, int nNullValue)
{
    int nField = fieldIndex(szField);
    if (fieldDataType(nField) == SQLITE_NULL)
        return nNullValue;
    // SQLite hands back the low 32 bits of a larger integer: 4294967301 reads as 5, where
    // getInt64Field gives it whole.
    return sqlite3_column_int(m_pVM, nField);
}

int64_t SqlQuery::getInt64Field(int nField, int64_t nNullValue)
{
    if (fieldDataType(nField) == SQLITE_NULL)
        return nNullValue;
    return sqlite3_column_int64(m_pVM, nField);
}

int64_t SqlQuery::getInt64Field(const char* szField, int64_t nNullValue)
{
    return getInt64Field(fieldIndex(szField), nNullValue);
}

double SqlQuery::getFloatField(int nField, double fNullValue)
{
    if (fieldDataType(nField) == SQLITE_NULL)
        return fNullValue;
    return sqlite3_column_double(m_pVM, nField);
}

double SqlQuery::getFloatField(const char* szField, double fNullValue)
{
    return getFloatField(fieldIndex(szField), fNullValue);
}

const char* SqlQuery::getStringField(int nField, const char* szNullValue)
{
    // The type is asked before the text: reading a number as text converts the column, and its
    // reported type is undefined after that.
    if (fieldDataType(nField) == SQLITE_NULL)
        return szNullValue;
    return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, nField));
}

const char* SqlQuery::getStringField(const char* szField, const char* szNullValue)
{
    return getStringField(fieldIndex(szField), szNullValue);
}

// An empty blob and NULL both give a null pointer and length 0; fieldIsNull tells them apart.
const unsigned char* SqlQuery::getBlobField(int nField, int& nLen)
{
    checkVM();
    checkIndex(nField);
    // The pointer first, then its size: SQLite's documented order for a consistent pair.
    auto pBlob = static_cast<const unsigned char*>(sqlite3_column_blob(m_pVM, nField));
    nLen = sqlite3_column_bytes(m_pVM, nField);
    return pBlob;
}

const unsigned char* SqlQuery::getBlobField(const char* szField, int& nLen)
{
    return getBlobField(fieldIndex(szField), nLen);
}

bool SqlQuery::fieldIsNull(int nField)
{
    return fieldDataType(nField) == SQLITE_NULL;
}

bool SqlQuery::fieldIsNull(const char* szField)
{
    return fieldIsNull(fieldIndex(szField));
}

bool SqlQuery::eof()
{
    checkVM();
    return m_bEof;
}

void SqlQuery::nextRow()
{
    checkVM();
    // Stepping a finished statement would run it again from the start.
    if (m_bEof)
        return;

    int nRet = sqlite3_step(m_pVM);
    if (nRet == SQLITE_DONE) {
        m_bEof = true;
        return;
    }
    if (nRet == SQLITE_ROW)
        return;

    // An owning query ends its statement; otherwise the statement stays with its owner.
    nRet = m_bOwnVM ? sqlite3_finalize(m_pVM) : sqlite3_reset(m_pVM);
    // Either call above returns the failed step's code. Clearing the pointer keeps a finalized
    // statement from being finalized again, and eof and nextRow throw from here on.
    m_pVM = nullptr;
    throw SqlException(nRet, m_pDB ? sqlite3_errmsg(m_pDB) : nullptr);
}

void SqlQuery::finalize()
{
    if (!m_pVM || !m_bOwnVM)
        return;
    int nRet = sqlite3_finalize(m_pVM);
    // Cleared before the throw: SQLite has released the statement even when it returns an error
    // code, so a second finalize must find nothing to do.
    m_pVM = nullptr;
    if (nRet != SQLITE_OK)
        throw SqlException(nRet, m_pDB ? sqlite3_errmsg(m_pDB) : nullptr);
}
