// Opens a keyed database, changes every row in a transaction with a cache so small that
// changed pages reach the file before the commit, and ends the process without committing:
// the next open finds a hot journal. codec_crash_writer PATH KEY
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "SqlDb.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: codec_crash_writer PATH KEY\n");
        return 2;
    }
    try {
        SqlDb db;
        db.open(argv[1]);
        db.key(argv[2], static_cast<int>(std::strlen(argv[2])));
        db.execDML("pragma cache_size = 2; begin; update t set v = lower(v);");
        TerminateProcess(GetCurrentProcess(), 3);  // while the connection is still open
    } catch (const SqlException& e) {
        std::fprintf(stderr, "%s\n", e.errorMessage() ? e.errorMessage() : "no message");
        return 1;
    }
    return 4;
}
