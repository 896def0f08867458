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

// Once only: a second turn would take the zeroing routines for the engine's default. The
// system's one-time initialisation, not a local static's guard, which would first set up the
// thread library for the thread that loads the module.
bool InstallZeroingAllocator()
{
    static INIT_ONCE s_once = INIT_ONCE_STATIC_INIT;
    static bool s_bInstalled = false;
    InitOnceExecuteOnce(
        &s_once,
        [](PINIT_ONCE, PVOID, PVOID*) -> BOOL {
            if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_engineDefault) != SQLITE_OK)
                return TRUE;
            sqlite3_mem_methods zeroing = g_engineDefault;
            zeroing.xFree = ZeroingFree;
            zeroing.xRealloc = ZeroingRealloc;
            s_bInstalled = sqlite3_config(SQLITE_CONFIG_MALLOC, &zeroing) == SQLITE_OK;
            return TRUE;
        },
        nullptr, nullptr);
    return s_bInstalled;
}
