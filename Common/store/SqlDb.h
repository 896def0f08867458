// Connection to one SQLite database file, and the chief header of the database wrapper.
// Texts passed in are UTF-8, as SQLite expects; the wrapper converts nothing.
// Every failure is a thrown SqlException.
#pragma once
#include <cstdint>

#include "SqlBinary.h"
#include "SqlBuffer.h"
#include "SqlException.h"
#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlTable.h"

struct sqlite3;
struct sqlite3_stmt;

class SqlDb
{
public:
    SqlDb();
    // One owner per handle: a connection object is neither copied nor moved.
    SqlDb(const SqlDb&) = delete;
    SqlDb& operator=(const SqlDb&) = delete;
    virtual ~SqlDb();

    // Opens read-write, creating the file when missing. An object that already holds a
    // connection closes it first (and keeps it when that fails).
    void open(const char* szFile);
    // Keeps the connection when SQLite refuses to close it (a statement is still alive).
    void close();
    void setBusyTimeout(int nMillisecs);

    int execDML(const char* szSQL);
    sqlite3_stmt* compile(const char* szSQL);
    SqlQuery execQuery(const char* szSQL);
    int execScalar(const char* szSQL, int nNullValue = 0);
    SqlTable getTable(const char* szSQL);
    SqlStatement compileStatement(const char* szSQL);

    // Keys (or with rekey re-keys) the main database with the page codec: a text of 0 to 16
    // bytes and exactly nKey of them, else nothing happens; an empty key changes nothing with
    // key, and makes the file plain with rekey.
    void key(const char* szKey, int nKey);
    void rekey(const char* szKey, int nKey);

    bool tableExists(const char* szTable);
    int64_t lastRowId();
    bool IsAutoCommitOn();

private:
    void checkDB();

    sqlite3* m_pDB;
    int m_nBusyTimeoutMs;
};
