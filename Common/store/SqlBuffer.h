// Printf buffer in which statement texts are built, with SQLite's conversions (%q, %Q).
#pragma once

class SqlBuffer
{
public:
    SqlBuffer() = default;
    SqlBuffer(const SqlBuffer&) = delete;
    SqlBuffer& operator=(const SqlBuffer&) = delete;
    ~SqlBuffer();

    // Replaces the held text; null when SQLite cannot allocate the new one.
    // The text stays valid until the next format, clear or destruction.
    const char* format(const char* pszFormat, ...);
    void clear();

private:
    char* m_pszBuf = nullptr;  // sqlite3_vmprintf, released with sqlite3_free
};
