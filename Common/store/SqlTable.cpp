/*
 * Reads values out of a result array that SQLite filled with texts, one row at a time. The named
 * and numbered readers go through fieldValue, which checks the array and the field and then lets
 * valueAt find the text in the current row. That row starts at 0 and is moved by setRow. Texts
 * handed out point into the array, so they last only until it is released by finalize, assignment
 * or destruction.
 */
#include "SqlTable.h"

#include <cstdlib>
#include <cstring>

#include <sqlite3.h>

#include "FinalizeQuietly.h"
#include "SqlException.h"

SqlTable::SqlTable() : m_nCols(0), m_nRows(0), m_nCurrentRow(0), m_paszResults(nullptr) {}

SqlTable::SqlTable(char** paszResults, int nRows, int nCols)
    : m_nCols(nCols), m_nRows(nRows), m_nCurrentRow(0), m_paszResults(paszResults)
{
}

SqlTable::SqlTable(SqlTable& rhs) : SqlTable()
{
    takeFrom(rhs);
}

SqlTable::SqlTable(SqlTable&& rhs) : SqlTable()
{
    takeFrom(rhs);
}

SqlTable& SqlTable::operator=(SqlTable& rhs)
{
    if (this != &rhs) {
        // The old array is released before its pointer is overwritten, otherwise it would leak.
        finalizeQuietly(*this);
        takeFrom(rhs);
    }
    return *this;
}

SqlTable& SqlTable::operator=(SqlTable&& rhs)
{
    return *this = static_cast<SqlTable&>(rhs);
}

SqlTable::~SqlTable()
{
    finalizeQuietly(*this);
}

void SqlTable::takeFrom(SqlTable& rhs)
{
    m_paszResults = rhs.m_paszResults;
    m_nRows = rhs.m_nRows;
    m_nCols = rhs.m_nCols;
    m_nCurrentRow = rhs.m_nCurrentRow;
    // Only the pointer is cleared. The source keeps its old counts, so checkResults must come
    // before any use of them.
    rhs.m_paszResults = nullptr;
}

void SqlTable::finalize()
{
    if (m_paszResults) {
        sqlite3_free_table(m_paszResults);
        // Nulling the pointer makes a second finalize do nothing.
        m_paszResults = nullptr;
    }
}

void SqlTable::checkResults()
{
    if (!m_paszResults)
        throw SqlException(SQLDB_ERROR, "Null Results pointer");
}

void SqlTable::checkIndex(int nField)
{
    // With 3 columns, 0 to 2 pass; with none, the upper bound is -1 and every index is refused.
    if (nField < 0 || nField > m_nCols - 1)
        throw SqlException(SQLDB_ERROR, "Invalid field index requested");
}

// A value exists only in a row that exists.
const char* SqlTable::valueAt(int nField)
{
    if (m_nRows < 1)
        throw SqlException(SQLDB_ERROR, "Invalid row index requested");
    // The array begins with one row of column names, hence the + 1. With 3 columns, field 2 of row
    // 1 is at (1 + 1) * 3 + 2 = 8. The current row needs no check here, since setRow admits only
    // existing rows.
    return m_paszResults[(m_nCurrentRow + 1) * m_nCols + nField];
}

int SqlTable::numFields()
{
    checkResults();
    return m_nCols;
}

int SqlTable::numRows()
{
    checkResults();
    return m_nRows;
}

const char* SqlTable::fieldName(int nCol)
{
    checkResults();
    checkIndex(nCol);
    // The first m_nCols entries are the column names, so this works for a result without rows too.
    return m_paszResults[nCol];
}

const char* SqlTable::fieldValue(int nField)
{
    checkResults();
    checkIndex(nField);
    return valueAt(nField);
}

const char* SqlTable::fieldValue(const char* szField)
{
    checkResults();
    if (szField) {
        for (int nField = 0; nField < m_nCols; nField++) {
            // Names are compared with case. If two columns share a name, the leftmost one answers;
            // a null szField matches nothing and ends in the throw below.
            if (m_paszResults[nField] && std::strcmp(m_paszResults[nField], szField) == 0)
                return valueAt(nField);
        }
    }
    throw SqlException(SQLDB_ERROR, "Invalid field name requested");
}

int SqlTable::getIntField(int nField, int nNullValue)
{
    const char* szValue = fieldValue(nField);
    // A null pointer stands for SQL NULL and gives the default. Other text goes through atoi, so
    // "12abc" gives 12 and "abc" gives 0, not the default.
    return szValue ? std::atoi(szValue) : nNullValue;
}

int SqlTable::getIntField(const char* szField, int nNullValue)
{
    const char* szValue = fieldValue(szField);
    return szValue ? std::atoi(szValue) : nNullValue;
}

double SqlTable::getFloatField(int nField, double fNullValue)
{
    const char* szValue = fieldValue(nField);
    return szValue ? std::atof(szValue) : fNullValue;
}

double SqlTable::getFloatField(const char* szField, double fNullValue)
{
    const char* szValue = fieldValue(szField);
    return szValue ? std::atof(szValue) : fNullValue;
}

const char* SqlTable::getStringField(int nField, const char* szNullValue)
{
    const char* szValue = fieldValue(nField);
    // Empty text is a value and is returned as such; only SQL NULL gives szNullValue, whose
    // storage remains the caller's.
    return szValue ? szValue : szNullValue;
}

const char* SqlTable::getStringField(const char* szField, const char* szNullValue)
{
    const char* szValue = fieldValue(szField);
    return szValue ? szValue : szNullValue;
}

bool SqlTable::fieldIsNull(int nField)
{
    return fieldValue(nField) == nullptr;
}

bool SqlTable::fieldIsNull(const char* szField)
{
    return fieldValue(szField) == nullptr;
}

void SqlTable::setRow(int nRow)
{
    checkResults();
    // Rows count from 0. In an empty result the upper bound is -1, so even row 0 is refused.
    if (nRow < 0 || nRow > m_nRows - 1)
        throw SqlException(SQLDB_ERROR, "Invalid row index requested");
    m_nCurrentRow = nRow;
}
