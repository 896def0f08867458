#include "SqliteMemory.h"

#include <windows.h>

#include <cstring>

#include <sqlite3.h>

namespace {

sqlite3_mem_methods g_engineDefault;

// Freeing nothing does nothing, as free does; the default's own routine expects a block.
void ZeroingFree(void* pBlock)
{
    if (!pBlock)
        return;
    SecureZeroMemory(pBlock, static_cast<size_t>(g_engineDefault.xSize(pBlock)));
    g_engineDefault.xFree(pBlock);
}

// A block is never grown or shrunk in place: it moves, and the old one is zeroed as it goes.
void* ZeroingRealloc(void* pBlock, int nBytes)
{
    if (!pBlock)
        return g_engineDefault.xMalloc(nBytes);
    void* pMoved = g_engineDefault.xMalloc(nBytes);
    if (!pMoved)
        return nullptr;
    const int nOld = g_engineDefault.xSize(pBlock);
    std::memcpy(pMoved, pBlock, static_cast<size_t>(nOld < nBytes ? nOld : nBytes));
    ZeroingFree(pBlock);
    return pMoved;
}

}  // namespace

bool InstallZeroingAllocator()
{
    static const bool s_bInstalled = [] {
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_engineDefault) != SQLITE_OK)
            return false;
        sqlite3_mem_methods zeroing = g_engineDefault;
        zeroing.xFree = ZeroingFree;
        zeroing.xRealloc = ZeroingRealloc;
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &zeroing) == SQLITE_OK;
    }();
    return s_bInstalled;
}
