// A critical section, and a scoped hold on one.
#pragma once
#include <windows.h>

namespace quillet {
namespace logbook {

class LockHelper {
public:
    LockHelper() { InitializeCriticalSection(&section); }
    // A lock held for a few instructions by several threads: a waiter spins this many rounds
    // before it sleeps, as the system's own heap lock does.
    explicit LockHelper(DWORD spinCount) { InitializeCriticalSectionAndSpinCount(&section, spinCount); }
    virtual ~LockHelper() { DeleteCriticalSection(&section); }
    LockHelper(const LockHelper&) = delete;
    LockHelper& operator=(const LockHelper&) = delete;

    void lock() { EnterCriticalSection(&section); }
    void unlock() { LeaveCriticalSection(&section); }
    // For a thread that must not wait: the lock may be held by a thread that no longer runs.
    bool tryLock() { return TryEnterCriticalSection(&section) != FALSE; }

private:
    CRITICAL_SECTION section;
};

class AutoLock {
public:
    explicit AutoLock(LockHelper& held) : lockHelper(&held) { lockHelper->lock(); }
    ~AutoLock() { lockHelper->unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    LockHelper* lockHelper;
};

}  // namespace logbook
}  // namespace quillet
