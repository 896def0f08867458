#include "SqliteDbGuard.h"

#include <memory>
#include <new>

#include "SqlDb.h"

CSqliteDbGuard::CSqliteDbGuard(const char* path)
{
    // Only a null path is refused: an empty one is the engine's private temporary database.
    if (!path)
        throw SqlException(-1, "database path is empty", false);
    std::unique_ptr<SqlDb> db(new (std::nothrow) SqlDb());
    if (!db)
        throw SqlException(-1, "SqlDb new failed", false);
    // A failed open leaves the engine's handle in the object; its destructor closes it.
    db->open(path);
    m_pDb = db.release();
}

CSqliteDbGuard::~CSqliteDbGuard()
{
    if (!m_pDb)
        return;
    try {
        m_pDb->close();
    } catch (...) {
        // A failure is already on its way out: the first one decides the result.
    }
    delete m_pDb;
    m_pDb = nullptr;
}
