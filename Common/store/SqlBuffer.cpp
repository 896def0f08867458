/*
 * Holds one text allocated by SQLite's printf; each format frees the text before it, and the
 * destructor the last.
 */
#include "SqlBuffer.h"

#include <cstdarg>

#include <sqlite3.h>

SqlBuffer::~SqlBuffer()
{
    clear();
}

void SqlBuffer::clear()
{
    sqlite3_free(m_pszBuf);
    m_pszBuf = nullptr;
}

const char* SqlBuffer::format(const char* pszFormat, ...)
{
    clear();
    va_list va;
    va_start(va, pszFormat);
    m_pszBuf = sqlite3_vmprintf(pszFormat, va);
    va_end(va);
    return m_pszBuf;
}
