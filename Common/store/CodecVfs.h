// The file layer the page codec works through: a VFS over SQLite's default one, made the
// default itself, whose main database files carry the codec's transform and context. A
// rollback journal or WAL finds its database file through the name SQLite opens it with and
// passes its page bytes through that file's transform; temporary files pass unchanged. A
// file without a context passes every byte unchanged, so plain databases stay plain.
#pragma once

#include <sqlite3.h>

#include "PageCodec.h"

struct CodecFile {
    sqlite3_file base;
    sqlite3_file* pReal;  // the default VFS's file, right behind this struct
    int eKind;
    const char* zName;    // as SQLite passed it to xOpen (main database files)
    CodecFile* pMain;     // journal and WAL: their main database file while it is open
    CodecFile* pNext;     // every open file of this layer
    // main database file, "the pager" of the codec
    int nPageSize;        // from page 1's header as it passes; the default until then
    CodecTransformFn xTransform;
    CodecContext* pCtx;
    void (*xFreeCtx)(void*);
    // WAL: page size from its header, 0 while unknown
    int nWalPageSize;
};

// Registers the layer as the default VFS once; SQLITE_OK when it is in place.
int codecRegisterVfs();

// The file of database iDb of a connection when it lies on this layer, else null.
CodecFile* codecDatabaseFile(sqlite3* db, int iDb);
