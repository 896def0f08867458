/*
 * Puts counting and checking wrappers between the program and the Windows allocators. The __imp_
 * pointers at the end route the program's calls to the Watched functions, which consult the shared
 * state g and then pass the call on to the platform function. FailAllocation and Watch hold no
 * data themselves: their constructors set g and their destructors clear it. Frees are inspected
 * before they are passed on, as the contents can't be read afterwards.
 */
#include "MemoryWatch.h"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <set>

#include "PlatformFunction.h"

namespace memwatch {

namespace {

struct State {
    int failIn[4] = {0, 0, 0, 0};  // per allocator: calls until the failing one, 0 for none
    bool watching = false;
    std::wstring secret;
    bool secretFreed = false;
    std::set<void*> live;
} g;

// Counts down only while armed. With nth = 2 the first call takes n from 2 to 1 and passes, the
// second takes it to 0 and fails, and later calls find 0 and pass, so one arming gives one
// failure.
bool FailsNow(Allocator which)
{
    int& n = g.failIn[static_cast<int>(which)];
    return n > 0 && --n == 0;
}

bool HoldsSecret(const void* p, SIZE_T cb)
{
    if (g.secret.empty() || !p)
        return false;
    const BYTE* b = static_cast<const BYTE*>(p);
    const BYTE* s = reinterpret_cast<const BYTE*>(g.secret.data());
    // Compares bytes, not characters, so a copy at an odd offset is found too. The terminator is
    // not part of the pattern, and a block of size 0 never matches.
    return std::search(b, b + cb, s, s + g.secret.size() * sizeof(wchar_t)) != b + cb;
}

SIZE_T CoTaskMemSize(void* p)
{
    IMalloc* malloc = nullptr;
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &malloc)))
        return 0;
    SIZE_T cb = malloc->GetSize(p);
    malloc->Release();
    // GetSize answers -1 when it can't tell; taken as a size, that would send the search far past
    // the block.
    return cb == static_cast<SIZE_T>(-1) ? 0 : cb;
}

// The wrappers need this lookup: calling the allocator by name would go through the replaced
// import pointer and back into the wrapper.
template <class Fn>
Fn Platform(const wchar_t* dll, const char* name)
{
    return standins::PlatformFunction<Fn>(dll, name);
}

LPVOID WINAPI WatchedCoTaskMemAlloc(SIZE_T cb)
{
    static auto fn = Platform<decltype(&CoTaskMemAlloc)>(L"ole32.dll", "CoTaskMemAlloc");
    if (FailsNow(Allocator::CoTaskMemAlloc))
        return nullptr;
    void* p = fn(cb);
    if (p && g.watching)
        g.live.insert(p);
    return p;
}

void WINAPI WatchedCoTaskMemFree(LPVOID p)
{
    static auto fn = Platform<decltype(&CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
    // Blocks made before the watch are scanned too; erasing one that was never inserted does
    // nothing.
    if (p && g.watching) {
        g.live.erase(p);
        g.secretFreed = g.secretFreed || HoldsSecret(p, CoTaskMemSize(p));
    }
    fn(p);
}

HRESULT WINAPI WatchedSHStrDupW(LPCWSTR psz, WCHAR** ppwsz)
{
    static auto fn = Platform<decltype(&SHStrDupW)>(L"shlwapi.dll", "SHStrDupW");
    if (FailsNow(Allocator::SHStrDupW)) {
        *ppwsz = nullptr;
        return E_OUTOFMEMORY;
    }
    HRESULT hr = fn(psz, ppwsz);
    if (SUCCEEDED(hr) && g.watching)
        g.live.insert(*ppwsz);
    return hr;
}

// These blocks are not entered in g.live, so LiveBlocks leaves them out; only their contents are
// checked, in WatchedLocalFree.
HLOCAL WINAPI WatchedLocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    static auto fn = Platform<decltype(&LocalAlloc)>(L"kernel32.dll", "LocalAlloc");
    if (FailsNow(Allocator::LocalAlloc)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return fn(uFlags, uBytes);
}

HLOCAL WINAPI WatchedLocalFree(HLOCAL hMem)
{
    static auto fn = Platform<decltype(&LocalFree)>(L"kernel32.dll", "LocalFree");
    if (hMem && g.watching)
        g.secretFreed = g.secretFreed || HoldsSecret(hMem, LocalSize(hMem));
    return fn(hMem);
}

LPVOID WINAPI WatchedHeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
{
    static auto fn = Platform<decltype(&HeapAlloc)>(L"kernel32.dll", "HeapAlloc");
    if (FailsNow(Allocator::HeapAlloc))
        return nullptr;
    return fn(hHeap, dwFlags, dwBytes);
}

}  // namespace

FailAllocation::FailAllocation(Allocator which, int nth) { g.failIn[static_cast<int>(which)] = nth; }
// Disarms all four allocators, including any that another guard armed.
FailAllocation::~FailAllocation() { std::fill(std::begin(g.failIn), std::end(g.failIn), 0); }

Watch::Watch(std::wstring secret)
{
    g.secret = std::move(secret);
    g.secretFreed = false;
    g.live.clear();
    // Switched on last, once the secret and the results of an earlier watch are replaced.
    g.watching = true;
}

Watch::~Watch()
{
    g.watching = false;
    g.live.clear();
    g.secret.clear();
}

bool Watch::SecretFreed() const { return g.secretFreed; }
size_t Watch::LiveBlocks() const { return g.live.size(); }

}  // namespace memwatch

// The program's import pointers for these allocators; the linker takes them in place of the
// import libraries' ones.
extern "C" {
decltype(&CoTaskMemAlloc) __imp_CoTaskMemAlloc = memwatch::WatchedCoTaskMemAlloc;
decltype(&CoTaskMemFree) __imp_CoTaskMemFree = memwatch::WatchedCoTaskMemFree;
decltype(&SHStrDupW) __imp_SHStrDupW = memwatch::WatchedSHStrDupW;
decltype(&LocalAlloc) __imp_LocalAlloc = memwatch::WatchedLocalAlloc;
decltype(&LocalFree) __imp_LocalFree = memwatch::WatchedLocalFree;
decltype(&HeapAlloc) __imp_HeapAlloc = memwatch::WatchedHeapAlloc;
}
