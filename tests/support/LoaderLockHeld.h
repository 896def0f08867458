// The loader lock taken as a module's load or unload notification holds it.
#pragma once
#include <windows.h>

namespace testsupport {

// Holds the loader lock for the object's life or until Release.
class LoaderLockHeld {
public:
    LoaderLockHeld()
    {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        lock = reinterpret_cast<LockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
        unlock = reinterpret_cast<UnlockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
        ULONG disposition = 0;
        if (lock && unlock && lock(0, &disposition, &cookie) != 0)
            cookie = 0;
    }
    ~LoaderLockHeld() { Release(); }
    LoaderLockHeld(const LoaderLockHeld&) = delete;
    LoaderLockHeld& operator=(const LoaderLockHeld&) = delete;

    bool Held() const { return cookie != 0; }
    void Release()
    {
        if (cookie)
            unlock(0, cookie);
        cookie = 0;
    }

private:
    using LockFn = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockFn = LONG(NTAPI*)(ULONG, ULONG_PTR);
    LockFn lock = nullptr;
    UnlockFn unlock = nullptr;
    ULONG_PTR cookie = 0;
};

}  // namespace testsupport
