// The one exception of the database wrapper: a result code and the text "NAME[code]: detail".
#pragma once

// The wrapper's own code for a failed check of its own (not an SQLite result).
constexpr int SQLDB_ERROR = 1000;

class SqlException
{
public:
    // bReleaseDetail: the detail was handed over by SQLite and is freed here after formatting.
    SqlException(int nErrCode, const char* pszDetail, bool bReleaseDetail = false);
    SqlException(const SqlException& rhs);
    SqlException& operator=(const SqlException& rhs);
    virtual ~SqlException();

    int errorCode() const { return m_nErrCode; }
    // Null only when SQLite could not allocate the text.
    const char* errorMessage() const { return m_pszErrMess; }

    static const char* errorCodeAsString(int nErrCode);

private:
    int m_nErrCode;
    char* m_pszErrMess;  // sqlite3_mprintf, released with sqlite3_free
};
