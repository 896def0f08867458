/*
 * Starts a C runtime thread that calls run() on the starting object, which must outlive it: the
 * destructor closes the handle without waiting.
 */
#include "ThreadHelper.h"

#include <process.h>
#include <cstdint>
#include <cstdio>

namespace quillet {
namespace logbook {

ThreadHelper::~ThreadHelper()
{
    if (handle)
        CloseHandle(handle);
}

bool ThreadHelper::start()
{
    uintptr_t made = _beginthreadex(nullptr, 0, &ThreadHelper::entry, this, 0, nullptr);
    if (made == 0 || made == static_cast<uintptr_t>(-1)) {
        printf("%s", "logbook: create logbook thread error! \r\n");
        return false;
    }
    // Closing the handle does not end an earlier thread; wait() then follows the new one.
    if (handle)
        CloseHandle(handle);
    handle = reinterpret_cast<HANDLE>(made);
    return true;
}

unsigned __stdcall ThreadHelper::entry(void* param)
{
    static_cast<ThreadHelper*>(param)->run();
    return 0;
}

bool ThreadHelper::wait()
{
    return handle && WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace logbook
}  // namespace quillet
