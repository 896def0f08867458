/*
 * Formats the error text once, at construction, and gives each exception object its own copy from
 * SQLite's allocator, so copies are assigned and destroyed independently. Code 1000 with the
 * detail "Database not open" reads "SQLDB_ERROR[1000]: Database not open".
 */
#include "SqlException.h"

#include <sqlite3.h>

SqlException::SqlException(int nErrCode, const char* pszDetail, bool bReleaseDetail)
    : m_nErrCode(nErrCode),
      m_pszErrMess(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(nErrCode), nErrCode,
                                   pszDetail ? pszDetail : ""))
{
    // The initializer above has already formatted the detail, so it can go now. The text of
    // sqlite3_errmsg belongs to the connection and must come with false.
    if (bReleaseDetail && pszDetail)
        sqlite3_free(const_cast<char*>(pszDetail));
}

// Going through "%s" keeps a percent sign in the message from being read as a conversion; a null
// message stays null.
SqlException::SqlException(const SqlException& rhs)
    : m_nErrCode(rhs.m_nErrCode),
      m_pszErrMess(rhs.m_pszErrMess ? sqlite3_mprintf("%s", rhs.m_pszErrMess) : nullptr)
{
}

SqlException& SqlException::operator=(const SqlException& rhs)
{
    if (this != &rhs) {
        // Copied before the old text is freed. If the allocation fails, the object still takes the
        // new code, with a null message.
        char* pszCopy = rhs.m_pszErrMess ? sqlite3_mprintf("%s", rhs.m_pszErrMess) : nullptr;
        sqlite3_free(m_pszErrMess);
        m_pszErrMess = pszCopy;
        m_nErrCode = rhs.m_nErrCode;
    }
    return *this;
}

SqlException::~SqlException()
{
    sqlite3_free(m_pszErrMess);
}

// Extended result codes are not listed: SQLITE_BUSY_RECOVERY, 261, gives UNKNOWN_ERROR, while the
// constructor still prints the number.
const char* SqlException::errorCodeAsString(int nErrCode)
{
    switch (nErrCode) {
    case SQLITE_OK:         return "SQLITE_OK";
    case SQLITE_ERROR:      return "SQLITE_ERROR";
    case SQLITE_INTERNAL:   return "SQLITE_INTERNAL";
    case SQLITE_PERM:       return "SQLITE_PERM";
    case SQLITE_ABORT:      return "SQLITE_ABORT";
    case SQLITE_BUSY:       return "SQLITE_BUSY";
    case SQLITE_LOCKED:     return "SQLITE_LOCKED";
    case SQLITE_NOMEM:      return "SQLITE_NOMEM";
    case SQLITE_READONLY:   return "SQLITE_READONLY";
    case SQLITE_INTERRUPT:  return "SQLITE_INTERRUPT";
    case SQLITE_IOERR:      return "SQLITE_IOERR";
    case SQLITE_CORRUPT:    return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND:   return "SQLITE_NOTFOUND";
    case SQLITE_FULL:       return "SQLITE_FULL";
    case SQLITE_CANTOPEN:   return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL:   return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY:      return "SQLITE_EMPTY";
    case SQLITE_SCHEMA:     return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG:     return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH:   return "SQLITE_MISMATCH";
    case SQLITE_MISUSE:     return "SQLITE_MISUSE";
    case SQLITE_NOLFS:      return "SQLITE_NOLFS";
    case SQLITE_AUTH:       return "SQLITE_AUTH";
    case SQLITE_FORMAT:     return "SQLITE_FORMAT";
    case SQLITE_RANGE:      return "SQLITE_RANGE";
    case SQLITE_ROW:        return "SQLITE_ROW";
    case SQLITE_DONE:       return "SQLITE_DONE";
    case SQLDB_ERROR:       return "SQLDB_ERROR";
    default:                return "UNKNOWN_ERROR";
    }
}
