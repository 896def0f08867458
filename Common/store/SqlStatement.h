// A compiled statement with bound parameters, run as often as wanted.
#pragma once

#include "SqlQuery.h"

struct sqlite3;
struct sqlite3_stmt;

class SqlStatement
{
public:
    SqlStatement();
    // Takes ownership of pVM; pDB is only borrowed.
    SqlStatement(sqlite3* pDB, sqlite3_stmt* pVM);
    // Copying moves the statement: the source keeps nothing to finalize.
    SqlStatement(SqlStatement& rhs);
    SqlStatement(SqlStatement&& rhs);
    SqlStatement& operator=(SqlStatement& rhs);
    SqlStatement& operator=(SqlStatement&& rhs);
    virtual ~SqlStatement();

    // Runs once, then resets (bound values stay); the rows changed.
    int execDML();
    // The query reads this statement's rows but does not own it: finish it before the
    // statement is reset, run again or finalized.
    SqlQuery execQuery();

    void bind(int nParam, const char* szValue);
    void bind(int nParam, int nValue);
    void bind(int nParam, double dValue);
    void bind(int nParam, const unsigned char* blobValue, int nLen);
    void bindNull(int nParam);

    int bindParameterIndex(const char* szParam);
    void bind(const char* szParam, const char* szValue);
    void bind(const char* szParam, int nValue);
    void bind(const char* szParam, double dValue);
    void bind(const char* szParam, const unsigned char* blobValue, int nLen);
    void bindNull(const char* szParam);

    void reset();
    void finalize();

private:
    void takeFrom(SqlStatement& rhs);
    void checkDB();
    void checkVM();

    sqlite3* m_pDB;
    sqlite3_stmt* m_pVM;
};
