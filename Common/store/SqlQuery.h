// Forward-only cursor over the rows of one compiled statement.
#pragma once
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

class SqlQuery
{
public:
    SqlQuery();
    // bOwnVM: the query finalizes the statement; otherwise it belongs to a SqlStatement.
    SqlQuery(sqlite3* pDB, sqlite3_stmt* pVM, bool bEof, bool bOwnVM = true);
    // Copying moves the statement: the source is left without one, so one object finalizes it.
    SqlQuery(SqlQuery& rhs);
    SqlQuery(SqlQuery&& rhs);
    SqlQuery& operator=(SqlQuery& rhs);
    SqlQuery& operator=(SqlQuery&& rhs);
    virtual ~SqlQuery();

    int numFields();
    int fieldIndex(const char* szField);
    const char* fieldName(int nCol);
    const char* fieldDeclType(int nCol);
    int fieldDataType(int nCol);

    const char* fieldValue(int nField);
    const char* fieldValue(const char* szField);

    int getIntField(int nField);
    int getIntField(const char* szField, int nNullValue = 0);
    int64_t getInt64Field(int nField, int64_t nNullValue = 0);
    int64_t getInt64Field(const char* szField, int64_t nNullValue = 0);
    double getFloatField(int nField, double fNullValue = 0.0);
    double getFloatField(const char* szField, double fNullValue = 0.0);
    const char* getStringField(int nField, const char* szNullValue = "");
    const char* getStringField(const char* szField, const char* szNullValue = "");
    const unsigned char* getBlobField(int nField, int& nLen);
    const unsigned char* getBlobField(const char* szField, int& nLen);

    bool fieldIsNull(int nField);
    bool fieldIsNull(const char* szField);

    bool eof();
    void nextRow();
    void finalize();

private:
    void takeFrom(SqlQuery& rhs);
    void checkVM();
    void checkIndex(int nField);

    sqlite3* m_pDB;
    sqlite3_stmt* m_pVM;
    bool m_bEof;
    int m_nCols;
    bool m_bOwnVM;
};
