/*
 * Registers a VFS layer as SQLite's default and passes calls on to the VFS that was default
 * before, running page bytes through a transform on their way to and from disk. codecOpen sorts
 * files by kind and links a journal or WAL to its database file through g_pFiles; codecRead and
 * codecWrite then find the page bytes in a transfer and use the database file's context on them.
 * Without a transform and a context the bytes pass unchanged. codecRegisterVfs must run before a
 * database is opened, and codecDatabaseFile then finds its record.
 */
#include "CodecVfs.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

// The kind decides which bytes are pages: all of a main database, certain transfers of a journal,
// the part behind each frame header in a WAL.
enum FileKind { KIND_OTHER, KIND_MAIN_DB, KIND_JOURNAL, KIND_WAL };

constexpr int kDefaultPageSize = 4096;
constexpr int kWalHeaderBytes = 32;
constexpr int kWalFrameHeaderBytes = 24;

sqlite3_vfs g_codecVfs;
sqlite3_io_methods g_codecIoMethods;

std::mutex g_filesLock;
CodecFile* g_pFiles = nullptr;  // every open file of the layer, guarded by g_filesLock

sqlite3_vfs* realVfs(sqlite3_vfs* pVfs)
{
    return static_cast<sqlite3_vfs*>(pVfs->pAppData);
}

CodecFile* codecFile(sqlite3_file* pFile)
{
    return reinterpret_cast<CodecFile*>(pFile);
}

const sqlite3_io_methods* realMethods(CodecFile* p)
{
    return p->pReal->pMethods;
}

// A page size as SQLite stores it in page 1 (bytes 16-17) or in a WAL header; 0 when invalid.
int validPageSize(unsigned int nSize)
{
    // 65536 does not fit in the two bytes of page 1, so SQLite stores 1 for it: bytes 10 00 give
    // 4096, bytes 00 01 give 65536.
    if (nSize == 1)
        nSize = 65536;
    return nSize >= 512 && nSize <= 65536 && (nSize & (nSize - 1)) == 0 ? static_cast<int>(nSize) : 0;
}

// Page 1's header, in plain form, tells the database's page size.
void followPageSize(CodecFile* p, const unsigned char* pHeader, int nBytes, sqlite3_int64 iOfst)
{
    if (iOfst != 0 || nBytes < 18)
        return;
    int nSize = validPageSize((pHeader[16] << 8) | pHeader[17]);
    // An invalid size, as from a blank page 1, leaves the last good one in force.
    if (nSize == 0 || nSize == p->nPageSize)
        return;
    p->nPageSize = nSize;
    if (p->pCtx)
        codecSizeChange(p->pCtx, nSize);
}

// The context that applies to a file, or null when its bytes must pass unchanged. A journal or WAL
// borrows its database's; a file of another kind has no pMain and gets null.
CodecContext* activeContext(CodecFile* p)
{
    CodecFile* pMain = p->eKind == KIND_MAIN_DB ? p : p->pMain;
    return pMain && pMain->xTransform && pMain->pCtx ? pMain->pCtx : nullptr;
}

// Call it only after activeContext gave a context: a journal or WAL without a database has a null
// pMain.
CodecTransformFn transformOf(CodecFile* p)
{
    return p->eKind == KIND_MAIN_DB ? p->xTransform : p->pMain->xTransform;
}

// A rollback journal record is a 4-byte page number, the page, a 4-byte checksum, and records
// start 8-aligned behind sector-sized headers: page bytes are the transfers of one page size
// at an offset of 4 modulo 8. Nothing else SQLite writes there has that shape, and reads
// repeat the writes exactly, so a transfer is transformed the same way in both directions.
bool isJournalPage(int nAmt, sqlite3_int64 iOfst)
{
    // With 512-byte sectors and 4096-byte pages the first record starts at 512 and its page at
    // 516; a record takes 4104 bytes, so the next page is at 4620. The checksum at 4612 is also 4
    // modulo 8, but its 4 bytes are no page size.
    return iOfst % 8 == 4 && validPageSize(static_cast<unsigned int>(nAmt)) == nAmt;
}

int walPageSize(CodecFile* p)
{
    // Frames may pass through this handle before the header does, so the size is then read from
    // the file. A result of 0 means unknown and is looked up again on the next call.
    if (p->nWalPageSize == 0) {
        unsigned char b[4];
        if (realMethods(p)->xRead(p->pReal, b, 4, 8) == SQLITE_OK)
            p->nWalPageSize = validPageSize((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
    }
    return p->nWalPageSize;
}

void followWalHeader(CodecFile* p, const unsigned char* pData, int nBytes, sqlite3_int64 iOfst)
{
    if (iOfst == 0 && nBytes >= 12)
        p->nWalPageSize = validPageSize((pData[8] << 24) | (pData[9] << 16) | (pData[10] << 8) | pData[11]);
}

// Calls fn(offset within the transfer, length) for each stretch of page bytes in a WAL
// transfer: the file is a 32-byte header, then frames of a 24-byte header and one page.
template <class Fn>
void forEachWalPageStretch(int nPageSize, int nAmt, sqlite3_int64 iOfst, Fn fn)
{
    if (nPageSize == 0)
        return;
    const sqlite3_int64 nFrame = kWalFrameHeaderBytes + nPageSize;
    const sqlite3_int64 iEnd = iOfst + nAmt;
    // The frame the transfer starts in. With 4096-byte pages a frame takes 4120 bytes and the
    // second page starts at 4176: a transfer there gives (4176 - 32) / 4120 = 1.
    sqlite3_int64 iFrame = iOfst < kWalHeaderBytes ? 0 : (iOfst - kWalHeaderBytes) / nFrame;
    for (;; iFrame++) {
        sqlite3_int64 iPage = kWalHeaderBytes + iFrame * nFrame + kWalFrameHeaderBytes;
        if (iPage >= iEnd)
            break;
        // The page is clipped to the transfer, which may start or end inside it: 4120 bytes at
        // offset 32 give fn(24, 4096), 1000 bytes at offset 3152 give fn(0, 1000).
        sqlite3_int64 iFrom = iPage > iOfst ? iPage : iOfst;
        sqlite3_int64 iTo = iPage + nPageSize < iEnd ? iPage + nPageSize : iEnd;
        if (iTo > iFrom)
            fn(static_cast<int>(iFrom - iOfst), static_cast<int>(iTo - iFrom));
    }
}

// Writes nAmt bytes encoded with nOp, a page at most at a time through the side buffer.
int writeEncoded(CodecFile* p, CodecContext* pCtx, const void* pBuf, int nAmt, sqlite3_int64 iOfst, int nOp)
{
    CodecTransformFn xTransform = transformOf(p);
    auto pSrc = static_cast<unsigned char*>(const_cast<void*>(pBuf));  // encoding leaves it untouched
    for (int nDone = 0; nDone < nAmt;) {
        int nChunk = nAmt - nDone < pCtx->nPageSize ? nAmt - nDone : pCtx->nPageSize;
        // The encoded bytes come back at pOut, so SQLite's own buffer keeps the plain page it may
        // go on using. Each chunk is written before the next call, which may fill the side buffer
        // again.
        void* pOut = xTransform(pCtx, pSrc + nDone, nChunk, nOp);
        int rc = realMethods(p)->xWrite(p->pReal, pOut, nChunk, iOfst + nDone);
        if (rc != SQLITE_OK)
            return rc;
        nDone += nChunk;
    }
    return SQLITE_OK;
}

int codecClose(sqlite3_file* pFile)
{
    CodecFile* p = codecFile(pFile);
    {
        // The file leaves the list first, so that a journal or WAL opened from now on cannot link
        // to it.
        std::lock_guard<std::mutex> lock(g_filesLock);
        for (CodecFile** pp = &g_pFiles; *pp; pp = &(*pp)->pNext) {
            if (*pp == p) {
                *pp = p->pNext;
                break;
            }
        }
        // A journal or WAL still open would otherwise reach the context through a dangling pMain;
        // with null, activeContext gives none.
        if (p->eKind == KIND_MAIN_DB) {
            for (CodecFile* q = g_pFiles; q; q = q->pNext)
                if (q->pMain == p)
                    q->pMain = nullptr;
        }
    }
    // Freed after the links are cut. Without an xFreeCtx the context is not released here.
    if (p->pCtx && p->xFreeCtx)
        p->xFreeCtx(p->pCtx);
    p->pCtx = nullptr;
    p->xTransform = nullptr;
    int rc = realMethods(p)->xClose(p->pReal);
    p->pReal->pMethods = nullptr;
    return rc;
}

int codecRead(sqlite3_file* pFile, void* pBuf, int nAmt, sqlite3_int64 iOfst)
{
    CodecFile* p = codecFile(pFile);
    int rc = realMethods(p)->xRead(p->pReal, pBuf, nAmt, iOfst);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;

    // A short read zero-fills the rest; only the bytes the file held are page bytes.
    int nGot = nAmt;
    if (rc == SQLITE_IOERR_SHORT_READ) {
        // Stays 0 if the size cannot be read, and then no bytes count as read. For a file of 8292
        // bytes, a 4096-byte read at 8192 holds 100 page bytes.
        sqlite3_int64 nSize = 0;
        realMethods(p)->xFileSize(p->pReal, &nSize);
        nGot = nSize <= iOfst ? 0 : nSize - iOfst < nAmt ? static_cast<int>(nSize - iOfst) : nAmt;
    }
    auto pBytes = static_cast<unsigned char*>(pBuf);
    CodecContext* pCtx = activeContext(p);
    switch (p->eKind) {
    case KIND_MAIN_DB:
        if (pCtx)
            p->xTransform(pCtx, pBytes, nGot, CODEC_OP_READ);
        // Comes after the decoding, because the page size must be taken from the plain header.
        followPageSize(p, pBytes, nGot, iOfst);
        break;
    case KIND_JOURNAL:
        if (pCtx && rc == SQLITE_OK && isJournalPage(nAmt, iOfst))
            transformOf(p)(pCtx, pBytes, nAmt, CODEC_OP_READ);
        break;
    case KIND_WAL:
        // The header goes first, since walPageSize below depends on it and one transfer may hold
        // both header and frames.
        followWalHeader(p, pBytes, nGot, iOfst);
        if (pCtx) {
            CodecTransformFn xTransform = transformOf(p);
            forEachWalPageStretch(walPageSize(p), nGot, iOfst, [&](int nAt, int nLen) {
                xTransform(pCtx, pBytes + nAt, nLen, CODEC_OP_READ);
            });
        }
        break;
    }
    return rc;
}

int codecWrite(sqlite3_file* pFile, const void* pBuf, int nAmt, sqlite3_int64 iOfst)
{
    CodecFile* p = codecFile(pFile);
    auto pBytes = static_cast<const unsigned char*>(pBuf);
    CodecContext* pCtx = activeContext(p);
    switch (p->eKind) {
    case KIND_MAIN_DB:
        // The bytes are still plain here, so a changed page size reaches the context before the
        // page is encoded.
        followPageSize(p, pBytes, nAmt, iOfst);
        if (pCtx)
            return writeEncoded(p, pCtx, pBuf, nAmt, iOfst, CODEC_OP_WRITE_DB);
        break;
    case KIND_JOURNAL:
        // Journal pages have an operation code of their own; headers, page numbers and checksums
        // go out as they are through the last line.
        if (pCtx && isJournalPage(nAmt, iOfst))
            return writeEncoded(p, pCtx, pBuf, nAmt, iOfst, CODEC_OP_WRITE_JOURNAL);
        break;
    case KIND_WAL: {
        followWalHeader(p, pBytes, nAmt, iOfst);
        if (!pCtx)
            break;
        // Frame headers as they are, page bytes encoded.
        int nDone = 0;
        int rc = SQLITE_OK;
        // Each call writes the plain gap before its stretch, then the stretch encoded: for 4120
        // bytes at offset 32, 24 bytes at 32 and 4096 at 56. After an error the remaining calls
        // skip their writes.
        forEachWalPageStretch(walPageSize(p), nAmt, iOfst, [&](int nAt, int nLen) {
            if (rc == SQLITE_OK && nAt > nDone)
                rc = realMethods(p)->xWrite(p->pReal, pBytes + nDone, nAt - nDone, iOfst + nDone);
            if (rc == SQLITE_OK)
                rc = writeEncoded(p, pCtx, pBytes + nAt, nLen, iOfst + nAt, CODEC_OP_WRITE_DB);
            nDone = nAt + nLen;
        });
        // The plain rest: a frame header sent alone, 24 bytes at offset 32, has no stretch and is
        // written whole here.
        if (rc == SQLITE_OK && nDone < nAmt)
            rc = realMethods(p)->xWrite(p->pReal, pBytes + nDone, nAmt - nDone, iOfst + nDone);
        return rc;
    }
    }
    return realMethods(p)->xWrite(p->pReal, pBuf, nAmt, iOfst);
}

// Encoded chunks keep their length and offset, so sizes and positions mean the same to SQLite and
// to the wrapped file and need no conversion.
int codecTruncate(sqlite3_file* pFile, sqlite3_int64 nSize)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xTruncate(p->pReal, nSize);
}

int codecSync(sqlite3_file* pFile, int nFlags)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xSync(p->pReal, nFlags);
}

int codecFileSize(sqlite3_file* pFile, sqlite3_int64* pnSize)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xFileSize(p->pReal, pnSize);
}

int codecLock(sqlite3_file* pFile, int nLock)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xLock(p->pReal, nLock);
}

int codecUnlock(sqlite3_file* pFile, int nLock)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xUnlock(p->pReal, nLock);
}

int codecCheckReservedLock(sqlite3_file* pFile, int* pnResOut)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xCheckReservedLock(p->pReal, pnResOut);
}

int codecFileControl(sqlite3_file* pFile, int nOp, void* pArg)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xFileControl(p->pReal, nOp, pArg);
}

int codecSectorSize(sqlite3_file* pFile)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xSectorSize(p->pReal);
}

int codecDeviceCharacteristics(sqlite3_file* pFile)
{
    CodecFile* p = codecFile(pFile);
    return realMethods(p)->xDeviceCharacteristics(p->pReal);
}

int codecShmMap(sqlite3_file* pFile, int iPg, int pgsz, int bExtend, void volatile** pp)
{
    CodecFile* p = codecFile(pFile);
    // The method table promises version 3 whatever the wrapped file offers, so the shared-memory
    // methods check for themselves. That memory holds the WAL index and no page contents, so
    // nothing is transformed.
    if (realMethods(p)->iVersion < 2)
        return SQLITE_IOERR;
    return realMethods(p)->xShmMap(p->pReal, iPg, pgsz, bExtend, pp);
}

int codecShmLock(sqlite3_file* pFile, int nOffset, int n, int nFlags)
{
    CodecFile* p = codecFile(pFile);
    if (realMethods(p)->iVersion < 2)
        return SQLITE_IOERR;
    return realMethods(p)->xShmLock(p->pReal, nOffset, n, nFlags);
}

void codecShmBarrier(sqlite3_file* pFile)
{
    CodecFile* p = codecFile(pFile);
    if (realMethods(p)->iVersion >= 2)
        realMethods(p)->xShmBarrier(p->pReal);
}

int codecShmUnmap(sqlite3_file* pFile, int bDelete)
{
    CodecFile* p = codecFile(pFile);
    if (realMethods(p)->iVersion < 2)
        return SQLITE_OK;
    return realMethods(p)->xShmUnmap(p->pReal, bDelete);
}

// A memory-mapped page would reach SQLite untransformed: a keyed file is always read.
int codecFetch(sqlite3_file* pFile, sqlite3_int64 iOfst, int nAmt, void** pp)
{
    CodecFile* p = codecFile(pFile);
    *pp = nullptr;
    // A null page with SQLITE_OK tells SQLite to fall back to xRead, where the decoding happens.
    if (activeContext(p) || realMethods(p)->iVersion < 3)
        return SQLITE_OK;
    return realMethods(p)->xFetch(p->pReal, iOfst, nAmt, pp);
}

int codecUnfetch(sqlite3_file* pFile, sqlite3_int64 iOfst, void* pPage)
{
    CodecFile* p = codecFile(pFile);
    // The context is not asked here: a page mapped before one was set must still be given back.
    if (realMethods(p)->iVersion < 3)
        return SQLITE_OK;
    return realMethods(p)->xUnfetch(p->pReal, iOfst, pPage);
}

int codecOpen(sqlite3_vfs* pVfs, sqlite3_filename zName, sqlite3_file* pFile, int nFlags, int* pnOutFlags)
{
    CodecFile* p = codecFile(pFile);
    // This also clears pMethods; SQLite does not call xClose after a failed open that leaves it
    // null.
    std::memset(p, 0, sizeof *p);
    p->pReal = reinterpret_cast<sqlite3_file*>(p + 1);
    p->nPageSize = kDefaultPageSize;
    p->eKind = (nFlags & SQLITE_OPEN_MAIN_DB)        ? KIND_MAIN_DB
               : (nFlags & SQLITE_OPEN_MAIN_JOURNAL) ? KIND_JOURNAL
               : (nFlags & SQLITE_OPEN_WAL)          ? KIND_WAL
                                                     : KIND_OTHER;
    if (!zName && p->eKind != KIND_OTHER)
        p->eKind = KIND_OTHER;  // a temporary database: private to the process, passed unchanged
    // The pointer is kept, not a copy: SQLite holds the name until the file is closed, and the
    // search below compares addresses.
    p->zName = zName;

    int rc = realVfs(pVfs)->xOpen(realVfs(pVfs), zName, p->pReal, nFlags, pnOutFlags);
    if (!p->pReal->pMethods)
        return rc;  // nothing to close
    // Set even when rc is an error: a wrapped file with methods still needs closing, and SQLite
    // does that through this table.
    pFile->pMethods = &g_codecIoMethods;

    std::lock_guard<std::mutex> lock(g_filesLock);
    if (p->eKind == KIND_JOURNAL || p->eKind == KIND_WAL) {
        // SQLite keeps a journal's and a WAL's name in one block behind its database's name.
        const char* zDb = sqlite3_filename_database(zName);
        // Addresses are compared, not text, so two connections to one database each link their
        // journals to their own file and context.
        for (CodecFile* q = g_pFiles; q; q = q->pNext)
            if (q->eKind == KIND_MAIN_DB && q->zName == zDb)
                p->pMain = q;
    }
    p->pNext = g_pFiles;
    g_pFiles = p;
    return rc;
}

int codecDelete(sqlite3_vfs* pVfs, const char* zName, int bSyncDir)
{
    return realVfs(pVfs)->xDelete(realVfs(pVfs), zName, bSyncDir);
}

int codecAccess(sqlite3_vfs* pVfs, const char* zName, int nFlags, int* pnResOut)
{
    return realVfs(pVfs)->xAccess(realVfs(pVfs), zName, nFlags, pnResOut);
}

int codecFullPathname(sqlite3_vfs* pVfs, const char* zName, int nOut, char* zOut)
{
    return realVfs(pVfs)->xFullPathname(realVfs(pVfs), zName, nOut, zOut);
}

void* codecDlOpen(sqlite3_vfs* pVfs, const char* zPath)
{
    return realVfs(pVfs)->xDlOpen(realVfs(pVfs), zPath);
}

void codecDlError(sqlite3_vfs* pVfs, int nByte, char* zErrMsg)
{
    realVfs(pVfs)->xDlError(realVfs(pVfs), nByte, zErrMsg);
}

void (*codecDlSym(sqlite3_vfs* pVfs, void* pHandle, const char* zSymbol))(void)
{
    return realVfs(pVfs)->xDlSym(realVfs(pVfs), pHandle, zSymbol);
}

void codecDlClose(sqlite3_vfs* pVfs, void* pHandle)
{
    realVfs(pVfs)->xDlClose(realVfs(pVfs), pHandle);
}

int codecRandomness(sqlite3_vfs* pVfs, int nByte, char* zOut)
{
    return realVfs(pVfs)->xRandomness(realVfs(pVfs), nByte, zOut);
}

int codecSleep(sqlite3_vfs* pVfs, int nMicro)
{
    return realVfs(pVfs)->xSleep(realVfs(pVfs), nMicro);
}

int codecCurrentTime(sqlite3_vfs* pVfs, double* pTime)
{
    return realVfs(pVfs)->xCurrentTime(realVfs(pVfs), pTime);
}

int codecGetLastError(sqlite3_vfs* pVfs, int nBuf, char* zBuf)
{
    return realVfs(pVfs)->xGetLastError ? realVfs(pVfs)->xGetLastError(realVfs(pVfs), nBuf, zBuf) : 0;
}

int codecCurrentTimeInt64(sqlite3_vfs* pVfs, sqlite3_int64* pTime)
{
    return realVfs(pVfs)->xCurrentTimeInt64(realVfs(pVfs), pTime);
}

int codecSetSystemCall(sqlite3_vfs* pVfs, const char* zName, sqlite3_syscall_ptr pNew)
{
    return realVfs(pVfs)->xSetSystemCall(realVfs(pVfs), zName, pNew);
}

sqlite3_syscall_ptr codecGetSystemCall(sqlite3_vfs* pVfs, const char* zName)
{
    return realVfs(pVfs)->xGetSystemCall(realVfs(pVfs), zName);
}

const char* codecNextSystemCall(sqlite3_vfs* pVfs, const char* zName)
{
    return realVfs(pVfs)->xNextSystemCall(realVfs(pVfs), zName);
}

int registerOnce()
{
    int rc = sqlite3_initialize();
    if (rc != SQLITE_OK)
        return rc;
    // Must come before the registration below: afterwards the default would be this layer, and its
    // calls would go round in a circle.
    sqlite3_vfs* pReal = sqlite3_vfs_find(nullptr);
    if (!pReal)
        return SQLITE_ERROR;

    g_codecIoMethods = {};
    g_codecIoMethods.iVersion = 3;
    g_codecIoMethods.xClose = codecClose;
    g_codecIoMethods.xRead = codecRead;
    g_codecIoMethods.xWrite = codecWrite;
    g_codecIoMethods.xTruncate = codecTruncate;
    g_codecIoMethods.xSync = codecSync;
    g_codecIoMethods.xFileSize = codecFileSize;
    g_codecIoMethods.xLock = codecLock;
    g_codecIoMethods.xUnlock = codecUnlock;
    g_codecIoMethods.xCheckReservedLock = codecCheckReservedLock;
    g_codecIoMethods.xFileControl = codecFileControl;
    g_codecIoMethods.xSectorSize = codecSectorSize;
    g_codecIoMethods.xDeviceCharacteristics = codecDeviceCharacteristics;
    g_codecIoMethods.xShmMap = codecShmMap;
    g_codecIoMethods.xShmLock = codecShmLock;
    g_codecIoMethods.xShmBarrier = codecShmBarrier;
    g_codecIoMethods.xShmUnmap = codecShmUnmap;
    g_codecIoMethods.xFetch = codecFetch;
    g_codecIoMethods.xUnfetch = codecUnfetch;

    g_codecVfs = {};
    // No higher than the wrapped version, since SQLite takes the number as a promise that the
    // members exist.
    g_codecVfs.iVersion = pReal->iVersion < 3 ? pReal->iVersion : 3;
    // One block holds CodecFile and, behind it, the wrapped file that codecOpen places at p + 1.
    g_codecVfs.szOsFile = static_cast<int>((sizeof(CodecFile) + 7) / 8 * 8) + pReal->szOsFile;
    g_codecVfs.mxPathname = pReal->mxPathname;
    g_codecVfs.zName = "pagecodec";
    g_codecVfs.pAppData = pReal;
    g_codecVfs.xOpen = codecOpen;
    g_codecVfs.xDelete = codecDelete;
    g_codecVfs.xAccess = codecAccess;
    g_codecVfs.xFullPathname = codecFullPathname;
    g_codecVfs.xDlOpen = codecDlOpen;
    g_codecVfs.xDlError = codecDlError;
    g_codecVfs.xDlSym = codecDlSym;
    g_codecVfs.xDlClose = codecDlClose;
    g_codecVfs.xRandomness = codecRandomness;
    g_codecVfs.xSleep = codecSleep;
    g_codecVfs.xCurrentTime = codecCurrentTime;
    g_codecVfs.xGetLastError = codecGetLastError;
    if (g_codecVfs.iVersion >= 2)
        g_codecVfs.xCurrentTimeInt64 = codecCurrentTimeInt64;
    if (g_codecVfs.iVersion >= 3) {
        g_codecVfs.xSetSystemCall = codecSetSystemCall;
        g_codecVfs.xGetSystemCall = codecGetSystemCall;
        g_codecVfs.xNextSystemCall = codecNextSystemCall;
    }
    // The 1 makes it the default, so databases opened later without a named VFS go through it.
    return sqlite3_vfs_register(&g_codecVfs, 1);
}

}  // namespace

static_assert(sizeof(CodecFile) % 8 == 0, "the default VFS's file follows 8-aligned");

int codecRegisterVfs()
{
    static std::once_flag once;
    static int rc = SQLITE_ERROR;
    // Later callers get the first result, a failure included; callers at the same time wait for
    // it.
    std::call_once(once, [] { rc = registerOnce(); });
    return rc;
}

CodecFile* codecDatabaseFile(sqlite3* db, int iDb)
{
    const char* zDbName = db ? sqlite3_db_name(db, iDb) : nullptr;
    sqlite3_file* pFile = nullptr;
    if (!zDbName || sqlite3_file_control(db, zDbName, SQLITE_FCNTL_FILE_POINTER, &pFile) != SQLITE_OK)
        return nullptr;
    // The table's address marks a file of this layer; without that check the cast below could hit
    // another VFS's record.
    if (!pFile || pFile->pMethods != &g_codecIoMethods)
        return nullptr;
    CodecFile* p = codecFile(pFile);
    return p->eKind == KIND_MAIN_DB ? p : nullptr;
}
