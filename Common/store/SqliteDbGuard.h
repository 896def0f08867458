// Scoped owner of one open database connection: every store operation opens, uses and closes
// the configuration database through one guard on its own stack.
#pragma once

class SqlDb;

class CSqliteDbGuard {
public:
    // Opens a connection on path (UTF-8); throws SqlException and keeps nothing on failure.
    explicit CSqliteDbGuard(const char* path);
    // Closes and frees the connection still held; a failure to close is dropped here.
    ~CSqliteDbGuard();

    CSqliteDbGuard(const CSqliteDbGuard&) = delete;
    CSqliteDbGuard& operator=(const CSqliteDbGuard&) = delete;

    SqlDb* Get() const { return m_pDb; }

private:
    SqlDb* m_pDb = nullptr;
};
