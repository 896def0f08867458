// A whole query result held in memory as texts (the result array of sqlite3_get_table).
#pragma once

class SqlTable
{
public:
    SqlTable();
    // Takes ownership of paszResults.
    SqlTable(char** paszResults, int nRows, int nCols);
    // Copying moves the result array: the source keeps nothing to release.
    SqlTable(SqlTable& rhs);
    SqlTable(SqlTable&& rhs);
    SqlTable& operator=(SqlTable& rhs);
    SqlTable& operator=(SqlTable&& rhs);
    virtual ~SqlTable();

    int numFields();
    int numRows();
    const char* fieldName(int nCol);

    const char* fieldValue(int nField);
    const char* fieldValue(const char* szField);

    int getIntField(int nField, int nNullValue = 0);
    int getIntField(const char* szField, int nNullValue = 0);
    double getFloatField(int nField, double fNullValue = 0.0);
    double getFloatField(const char* szField, double fNullValue = 0.0);
    const char* getStringField(int nField, const char* szNullValue = "");
    const char* getStringField(const char* szField, const char* szNullValue = "");

    bool fieldIsNull(int nField);
    bool fieldIsNull(const char* szField);

    void setRow(int nRow);
    void finalize();

private:
    void takeFrom(SqlTable& rhs);
    void checkResults();
    void checkIndex(int nField);
    const char* valueAt(int nField);

    int m_nCols;
    int m_nRows;
    int m_nCurrentRow;
    char** m_paszResults;  // sqlite3_get_table, released with sqlite3_free_table
};
