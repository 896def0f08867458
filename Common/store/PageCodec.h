// Page codec: a key switches a scrambling of every database page on and off on its way
// between SQLite and the files (the bitwise complement of each byte; the key's bytes do not
// enter it, so any two keys give the same file). Nothing in the system keys a database: the
// codec is present and dormant, and a database without a key is a plain SQLite file.
//
// SQLite as shipped has no codec hook, so the codec sits on its file layer (CodecVfs.h):
// "the pager" below is a connection's main database file, and page operations are the
// transfers of page bytes to and from that file, its rollback journal and its WAL.
#pragma once

struct sqlite3;
struct CodecFile;

// Page operation codes, as the file layer hands them to the transform.
enum {
    CODEC_OP_READ = 3,           // page bytes just read (database, journal or WAL); 0 and 2 alike
    CODEC_OP_WRITE_DB = 6,       // about to be written to the database file or the WAL
    CODEC_OP_WRITE_JOURNAL = 7,  // about to be written to a rollback journal
};

// A normalised key: the first 16 key bytes, filled up with CODEC_KEY_FILLER, then a zero.
constexpr int CODEC_KEY_BYTES = 16;
constexpr unsigned char CODEC_KEY_FILLER = 0x00;

struct CodecContext {
    unsigned char* pReadKey;     // key the file's pages are under; null: plain
    unsigned char* pWriteKey;    // key pages are written under; differs only while rekeying
    int nPageSize;               // bytes one transform covers at most
    unsigned char* pSideBuffer;  // nPageSize + 8 bytes; pages encoded for writing land at +8
};

// The transform the file layer calls: nBytes of a page (a whole page, or the part of one a
// transfer covers) at pData. Returns where the bytes to use are: pData itself, or the side
// buffer for an encoding that must leave SQLite's bytes untouched.
using CodecTransformFn = void* (*)(void* pCtx, void* pData, int nBytes, int nOp);
void* codecTransformPage(void* pCtx, void* pData, int nBytes, int nOp);

unsigned char* codecDeriveKey(const void* pKey, int nKey);
// Null when the context or its side buffer cannot be allocated; the key stays the caller's then.
CodecContext* codecCreateContext(unsigned char* pKey, CodecFile* pPager);
CodecContext* codecGetPagerContext(CodecFile* pPager);
// Replaces (and releases) what the pager carried; a null transform removes the codec.
void codecInstallOnPager(CodecFile* pPager, CodecTransformFn xTransform, CodecContext* pCtx);
// Follows a new page size of the pager; keeps the old size when the buffer cannot grow.
void codecSizeChange(CodecContext* pCtx, int nPageSize);
void codecDestroyContext(CodecContext* pCtx);
void codecFreeContext(void* pCtx);
int codecInvertBuffer(unsigned char* p, int n);

extern "C" {
int sqlite3CodecAttach(sqlite3* db, int iDb, const void* pKey, int nKey);
void sqlite3CodecGetKey(sqlite3* db, int iDb, void** ppKey, int* pnKey);
int sqlite3_key(sqlite3* db, const void* pKey, int nKey);
int sqlite3_rekey(sqlite3* db, const void* pKey, int nKey);
}
