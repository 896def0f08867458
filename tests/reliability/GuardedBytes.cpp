/*
 * Commits whole pages plus one more and bars access to that last page, so Place can count back
 * from the boundary.
 */
#include "GuardedBytes.h"

#include <windows.h>

#include <new>

namespace fuzz {

GuardedBytes::GuardedBytes(size_t capacity)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    // Rounds up to whole pages: with 4096-byte pages, 5000 gives 8192.
    const size_t usable = (capacity + page - 1) / page * page;
    m_base = VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!m_base) throw std::bad_alloc();
    m_end = static_cast<unsigned char*>(m_base) + usable;
    DWORD old = 0;
    VirtualProtect(m_end, page, PAGE_NOACCESS, &old);
}

GuardedBytes::~GuardedBytes()
{
    VirtualFree(m_base, 0, MEM_RELEASE);
}

}  // namespace fuzz
