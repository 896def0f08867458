/*
 * Owns one unnamed Win32 semaphore; create() must succeed before wait() or post() can, since both
 * answer false on a null handle.
 */
#include "SemHelper.h"

namespace quillet {
namespace logbook {

namespace {
constexpr LONG kMaxCount = 64;
}

SemHelper::~SemHelper()
{
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

bool SemHelper::create(int32_t initial)
{
    if (initial < 0)
        initial = 0;
    if (initial > kMaxCount)
        return false;
    // The new semaphore is made before the old one is closed, so a failed call leaves the earlier
    // one usable.
    HANDLE made = CreateSemaphoreW(nullptr, initial, kMaxCount, nullptr);
    if (!made)
        return false;
    if (handle)
        CloseHandle(handle);
    handle = made;
    return true;
}

bool SemHelper::wait(int32_t milliseconds)
{
    if (!handle)
        return false;
    DWORD timeout = milliseconds < 1 ? INFINITE : static_cast<DWORD>(milliseconds);
    return WaitForSingleObject(handle, timeout) == WAIT_OBJECT_0;
}

bool SemHelper::post()
{
    return handle && ReleaseSemaphore(handle, 1, nullptr) != FALSE;
}

}  // namespace logbook
}  // namespace quillet
