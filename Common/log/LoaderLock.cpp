#include "LoaderLock.h"

#include <windows.h>

namespace quillet {
namespace logbook {

namespace {
// Offset of the loader lock's pointer in the 64-bit process environment block.
constexpr size_t kPebLoaderLock = 0x110;
}

bool OwnsLoaderLock()
{
    // The process environment block's address sits at gs:[0x60] of every 64-bit thread.
    const BYTE* peb = nullptr;
    __asm__("movq %%gs:0x60, %0" : "=r"(peb));
    const RTL_CRITICAL_SECTION* loaderLock = *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(peb + kPebLoaderLock);
    return loaderLock && loaderLock->RecursionCount > 0 &&
           reinterpret_cast<DWORD_PTR>(loaderLock->OwningThread) == GetCurrentThreadId();
}

}  // namespace logbook
}  // namespace quillet
