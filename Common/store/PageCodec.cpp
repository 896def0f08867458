#include "PageCodec.h"

#include <cstring>

#include <sqlite3.h>

#include "CodecVfs.h"
#include "SecretBlock.h"

namespace {

constexpr int kNormalisedKeyBytes = CODEC_KEY_BYTES + 1;

struct SqliteFreer {
    void operator()(void* p) const { sqlite3_free(p); }
};

// A key is a secret: its owner overwrites it before its memory goes back to the engine.
using KeyBlock = SecretBlock<SqliteFreer>;

KeyBlock ownKey(unsigned char* pKey)
{
    return KeyBlock(pKey, kNormalisedKeyBytes);
}

unsigned char* allocSideBuffer(int nPageSize)
{
    auto p = static_cast<unsigned char*>(sqlite3_malloc(nPageSize + 8));
    if (p)
        std::memset(p, 0, nPageSize + 8);
    return p;
}

// Holds the connection's mutex for a whole key change, so that no statement of another
// thread runs between its steps.
class ConnectionLock
{
public:
    explicit ConnectionLock(sqlite3* db) : m_pMutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(m_pMutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;
    ~ConnectionLock() { sqlite3_mutex_leave(m_pMutex); }

private:
    sqlite3_mutex* m_pMutex;
};

int pageCount(sqlite3* db, int* pnPages)
{
    sqlite3_stmt* pStmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA main.page_count;", -1, &pStmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(pStmt);
        if (rc == SQLITE_ROW) {
            *pnPages = sqlite3_column_int(pStmt, 0);
            rc = SQLITE_OK;
        }
    }
    int rcFinalize = sqlite3_finalize(pStmt);
    return rc != SQLITE_OK ? rc : rcFinalize;
}

int checkpointWal(sqlite3* db)
{
    sqlite3_stmt* pStmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA main.journal_mode;", -1, &pStmt, nullptr);
    bool bWal = false;
    if (rc == SQLITE_OK && sqlite3_step(pStmt) == SQLITE_ROW)
        bWal = sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0)), "wal") == 0;
    sqlite3_finalize(pStmt);
    if (rc != SQLITE_OK || !bWal)
        return rc;
    return sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// Rewrites every page of the main database under pNewKey in one write transaction: the
// journal takes each page as the file holds it (under the read key) and the commit writes it
// under the write key. SQLite offers no public way to mark a page for writing, so the pages
// take a round trip: copied into a private in-memory database, then copied back page for
// page with the backup interface, which skips the pending-byte page and rolls back on
// failure. The copy fetches each page once and never reads back one it has written, so the
// two keys never meet on one page. The commit advances the change counter and the schema
// cookie, as every copy does. On return the write key is pNewKey on success and the read
// key again on failure.
int rewriteEveryPage(sqlite3* db, CodecContext* pCtx, unsigned char* pNewKey)
{
    // A WAL first hands its pages to the file, while both keys are still the same.
    int nPages = 0;
    int rc = checkpointWal(db);
    if (rc == SQLITE_OK)
        rc = pageCount(db, &nPages);
    if (rc != SQLITE_OK || nPages == 0) {
        pCtx->pWriteKey = rc == SQLITE_OK ? pNewKey : pCtx->pReadKey;
        return rc;
    }

    sqlite3* pCopy = nullptr;
    rc = sqlite3_open_v2(":memory:", &pCopy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* pOut = sqlite3_backup_init(pCopy, "main", db, "main");
        rc = pOut ? sqlite3_backup_step(pOut, -1) : sqlite3_errcode(pCopy);
        int rcFinish = pOut ? sqlite3_backup_finish(pOut) : SQLITE_OK;
        rc = rc == SQLITE_DONE ? rcFinish : rc;
    }
    if (rc == SQLITE_OK) {
        pCtx->pWriteKey = pNewKey;
        sqlite3_backup* pBack = sqlite3_backup_init(db, "main", pCopy, "main");
        rc = pBack ? sqlite3_backup_step(pBack, -1) : sqlite3_errcode(db);
        if (rc != SQLITE_DONE)
            pCtx->pWriteKey = pCtx->pReadKey;  // the rollback restores pages under the old key
        int rcFinish = pBack ? sqlite3_backup_finish(pBack) : SQLITE_OK;
        rc = rc == SQLITE_DONE ? rcFinish : rc;
    }
    sqlite3_close(pCopy);
    return rc;
}

}  // namespace

void* codecTransformPage(void* pCtxArg, void* pData, int nBytes, int nOp)
{
    auto pCtx = static_cast<CodecContext*>(pCtxArg);
    if (!pCtx)
        return pData;
    auto pBytes = static_cast<unsigned char*>(pData);
    switch (nOp) {
    case 0:
    case 2:
    case CODEC_OP_READ:
        if (pCtx->pReadKey)
            codecInvertBuffer(pBytes, nBytes);
        return pData;
    case CODEC_OP_WRITE_DB:
    case CODEC_OP_WRITE_JOURNAL: {
        // A journal keeps pages as the database file holds them: under the read key.
        const unsigned char* pKey = nOp == CODEC_OP_WRITE_DB ? pCtx->pWriteKey : pCtx->pReadKey;
        if (!pKey)
            return pData;
        if (nBytes > pCtx->nPageSize)
            nBytes = pCtx->nPageSize;  // never beyond the side buffer; the file layer splits
        std::memcpy(pCtx->pSideBuffer + 8, pBytes, nBytes);
        codecInvertBuffer(pCtx->pSideBuffer + 8, nBytes);
        return pCtx->pSideBuffer + 8;
    }
    default:
        return pData;
    }
}

unsigned char* codecDeriveKey(const void* pKey, int nKey)
{
    if (!pKey || nKey <= 0)
        return nullptr;
    if (sqlite3_initialize() != SQLITE_OK)
        return nullptr;
    auto pNorm = static_cast<unsigned char*>(sqlite3_malloc(kNormalisedKeyBytes));
    if (!pNorm)
        return nullptr;
    int nCopy = nKey < CODEC_KEY_BYTES ? nKey : CODEC_KEY_BYTES;
    std::memcpy(pNorm, pKey, nCopy);
    std::memset(pNorm + nCopy, CODEC_KEY_FILLER, CODEC_KEY_BYTES - nCopy);
    pNorm[CODEC_KEY_BYTES] = 0;
    return pNorm;
}

CodecContext* codecCreateContext(unsigned char* pKey, CodecFile* pPager)
{
    auto pCtx = static_cast<CodecContext*>(sqlite3_malloc(sizeof(CodecContext)));
    if (!pCtx)
        return nullptr;
    pCtx->nPageSize = pPager->nPageSize;
    pCtx->pSideBuffer = allocSideBuffer(pCtx->nPageSize);
    if (!pCtx->pSideBuffer) {
        sqlite3_free(pCtx);
        return nullptr;
    }
    pCtx->pReadKey = pKey;
    pCtx->pWriteKey = pKey;
    return pCtx;
}

CodecContext* codecGetPagerContext(CodecFile* pPager)
{
    return pPager && pPager->xTransform ? pPager->pCtx : nullptr;
}

void codecInstallOnPager(CodecFile* pPager, CodecTransformFn xTransform, CodecContext* pCtx)
{
    CodecContext* pOld = pPager->pCtx;
    void (*xFreeOld)(void*) = pPager->xFreeCtx;
    pPager->xTransform = xTransform;
    pPager->pCtx = xTransform ? pCtx : nullptr;
    pPager->xFreeCtx = xTransform ? codecFreeContext : nullptr;
    if (pOld && pOld != pPager->pCtx && xFreeOld)
        xFreeOld(pOld);
}

void codecSizeChange(CodecContext* pCtx, int nPageSize)
{
    if (!pCtx || nPageSize == pCtx->nPageSize)
        return;
    unsigned char* pBuffer = allocSideBuffer(nPageSize);
    if (!pBuffer)
        return;
    sqlite3_free(pCtx->pSideBuffer);
    pCtx->pSideBuffer = pBuffer;
    pCtx->nPageSize = nPageSize;
}

void codecDestroyContext(CodecContext* pCtx)
{
    // The write key is a block of its own only in the middle of a key change.
    const KeyBlock writeKey = ownKey(pCtx->pWriteKey != pCtx->pReadKey ? pCtx->pWriteKey : nullptr);
    const KeyBlock readKey = ownKey(pCtx->pReadKey);
    sqlite3_free(pCtx->pSideBuffer);
    sqlite3_free(pCtx);
}

void codecFreeContext(void* pCtx)
{
    if (pCtx)
        codecDestroyContext(static_cast<CodecContext*>(pCtx));
}

int codecInvertBuffer(unsigned char* p, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = static_cast<unsigned char>(~p[i]);
    return 0;
}

extern "C" int sqlite3CodecAttach(sqlite3* db, int iDb, const void* pKey, int nKey)
{
    if (!db)
        return SQLITE_MISUSE;
    ConnectionLock lock(db);
    if (pKey && nKey != 0) {
        KeyBlock norm = ownKey(codecDeriveKey(pKey, nKey));
        if (!norm.Get())
            return SQLITE_ERROR;
        CodecFile* pPager = codecDatabaseFile(db, iDb);
        if (!pPager)
            return SQLITE_ERROR;  // not a file of the codec's layer: nothing to install on
        CodecContext* pCtx = codecCreateContext(static_cast<unsigned char*>(norm.Get()), pPager);
        if (!pCtx)
            return SQLITE_NOMEM;
        norm.Release();  // the context's key now
        codecInstallOnPager(pPager, codecTransformPage, pCtx);
        return SQLITE_OK;
    }
    if (iDb == 0)
        return SQLITE_OK;
    // An attached database without a key next to a keyed main database.
    CodecContext* pMainCtx = codecGetPagerContext(codecDatabaseFile(db, 0));
    return pMainCtx && pMainCtx->pReadKey ? SQLITE_ERROR : SQLITE_OK;
}

extern "C" void sqlite3CodecGetKey(sqlite3*, int, void** ppKey, int* pnKey)
{
    *ppKey = nullptr;
    *pnKey = 0;
}

extern "C" int sqlite3_key(sqlite3* db, const void* pKey, int nKey)
{
    return sqlite3CodecAttach(db, 0, pKey, nKey);
}

extern "C" int sqlite3_rekey(sqlite3* db, const void* pKey, int nKey)
{
    if (!db)
        return SQLITE_MISUSE;
    ConnectionLock lock(db);
    CodecFile* pPager = codecDatabaseFile(db, 0);
    if (!pPager)
        return SQLITE_ERROR;
    CodecContext* pCtx = codecGetPagerContext(pPager);
    KeyBlock newKey = ownKey(codecDeriveKey(pKey, nKey));
    unsigned char* pNewKey = static_cast<unsigned char*>(newKey.Get());
    // A key that cannot be normalised fails, rather than writing the file plain.
    if (!pNewKey && pKey && nKey > 0)
        return SQLITE_NOMEM;
    if (!pCtx && !pNewKey)
        return SQLITE_OK;

    if (!pCtx) {
        pCtx = codecCreateContext(pNewKey, pPager);
        if (!pCtx)
            return SQLITE_NOMEM;
        pCtx->pReadKey = nullptr;  // the file is not keyed yet
        pCtx->pWriteKey = nullptr;
        codecInstallOnPager(pPager, codecTransformPage, pCtx);
    }

    // Once the pages are under it the new key is the context's; after a failure its owner frees it.
    int rc = rewriteEveryPage(db, pCtx, pNewKey);
    if (rc == SQLITE_OK) {
        newKey.Release();
        const KeyBlock oldKey = ownKey(pCtx->pReadKey != pCtx->pWriteKey ? pCtx->pReadKey : nullptr);
        pCtx->pReadKey = pCtx->pWriteKey;
        checkpointWal(db);  // a WAL's pages then stand in the file under the new key too
    }
    if (!pCtx->pReadKey && !pCtx->pWriteKey)
        codecInstallOnPager(pPager, nullptr, nullptr);  // releases the context once
    return rc;
}
