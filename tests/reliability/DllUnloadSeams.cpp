#include "DllUnloadSeams.h"

#include <malloc.h>
#include <process.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "LoaderLockHeld.h"

// The C runtime's numbered locks, among them one per standard stream.
extern "C" __declspec(dllimport) void __cdecl _lock(int number);

namespace unloadseams {

namespace {

constexpr DWORD kParkHoldMs = 1500;
constexpr DWORD kStopWaitMs = 20000;

// The hooks below call this program's own imports, which are the real functions. The state
// lives as long as the process: a writer that outlived a failed test may still pass a hook.
struct State {
    Plan plan;
    std::atomic<DWORD> writer{0};
    std::atomic<DWORD> unloader{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> unloaderHeld{false};
    std::atomic<bool> parked{false};
    std::atomic<bool> stepHeld{false};
    std::atomic<bool> firstCallMade{false};
    HANDLE stopEvent = nullptr;
    HANDLE pauseEvent = nullptr;
    HANDLE parkEvent = nullptr;
};
State* g_state = nullptr;

bool OnWriter()
{
    return g_state && GetCurrentThreadId() == g_state->writer;
}

bool OnUnloader()
{
    // Zero means that no unloading thread has been named yet.
    return g_state && g_state->unloader != 0 && GetCurrentThreadId() == g_state->unloader;
}

void HoldUnloaderOnce()
{
    // The exchange comes last, so calls before the stop or from other threads do not use up the
    // single hold. The time limit lets the unload go on if the writer never parks.
    if (g_state->plan.unloaderWaitsForThePark && g_state->stopping && OnUnloader() &&
        !g_state->unloaderHeld.exchange(true))
        WaitForSingleObject(g_state->parkEvent, kParkHoldMs);
}

// Whether the writer is to be held in this step now, once.
bool HoldWriterIn(WriterStep step)
{
    return g_state->plan.heldStep == step && g_state->stopping && OnWriter() && !g_state->stepHeld.exchange(true);
}

HANDLE WINAPI HookGetStdHandle(DWORD which)
{
    // The flag is set before the event, so a writer woken by the event already finds the stop
    // begun and can be held at its next free or lock.
    if (which == STD_OUTPUT_HANDLE && OnUnloader() && !g_state->stopping.exchange(true))
        SetEvent(g_state->stopEvent);
    return GetStdHandle(which);
}

VOID WINAPI HookSleep(DWORD ms)
{
    if (g_state->plan.writerWaitsForTheStop && OnWriter()) {
        SetEvent(g_state->pauseEvent);
        WaitForSingleObject(g_state->stopEvent, kStopWaitMs);
        if (g_state->stopping)
            Sleep(g_state->plan.restAfterTheStopMs);
    }
    Sleep(ms);
}

DWORD WINAPI HookGetCurrentThreadId()
{
    HoldUnloaderOnce();
    return GetCurrentThreadId();
}

DWORD WINAPI HookWaitForSingleObject(HANDLE object, DWORD ms)
{
    HoldUnloaderOnce();
    return WaitForSingleObject(object, ms);
}

bool UnloaderFails(bool planned)
{
    if (!planned || !g_state->stopping || !OnUnloader())
        return false;
    SetLastError(ERROR_INVALID_HANDLE);
    return true;
}

DWORD WINAPI HookWaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL all, DWORD ms)
{
    HoldUnloaderOnce();
    if (UnloaderFails(g_state->plan.unloaderWaitsFail))
        return WAIT_FAILED;
    return WaitForMultipleObjects(count, objects, all, ms);
}

DWORD WINAPI HookSuspendThread(HANDLE thread)
{
    if (UnloaderFails(g_state->plan.suspensionFails))
        return static_cast<DWORD>(-1);
    return SuspendThread(thread);
}

DWORD WINAPI HookSignalObjectAndWait(HANDLE signal, HANDLE object, DWORD ms, BOOL alertable)
{
    if (OnWriter()) {
        Sleep(g_state->plan.parkDelayMs);
        g_state->parked = true;
        SetEvent(g_state->parkEvent);
    }
    return SignalObjectAndWait(signal, object, ms, alertable);
}

BOOL WINAPI HookPathIsDirectoryA(const char* path)
{
    if (g_state->plan.writerStartWaitsForTheUnload && !g_state->firstCallMade.exchange(true)) {
        WaitForSingleObject(g_state->stopEvent, kStopWaitMs);
        testsupport::LoaderLockHeld lock;
    }
    return PathIsDirectoryA(path);
}

// Holds the stream's own lock, as the flush would: a file left in that state must not be
// touched again.
int __cdecl HookFflush(FILE* stream)
{
    if (HoldWriterIn(WriterStep::Flush)) {
        _lock_file(stream);
        Sleep(g_state->plan.stepMs);
        _unlock_file(stream);
    }
    return fflush(stream);
}

// Refuses the object the plan names, as the system does when it has no room for one.
HANDLE Refused()
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

HANDLE WINAPI HookCreateEventW(SECURITY_ATTRIBUTES* security, BOOL manual, BOOL initial, const wchar_t* name)
{
    if (g_state->plan.making == Making::NoEvent)
        return Refused();
    return CreateEventW(security, manual, initial, name);
}

HANDLE WINAPI HookCreateSemaphoreW(SECURITY_ATTRIBUTES* security, LONG initial, LONG maximum, const wchar_t* name)
{
    if (g_state->plan.making == Making::NoSemaphore)
        return Refused();
    return CreateSemaphoreW(security, initial, maximum, name);
}

// The DLL makes only its writer this way, which is so named. With Making::LoaderLockHeld
// another thread takes the loader lock first, as a library loading elsewhere in the host does,
// and keeps it for a while: the new thread cannot begin to run before it is free again.
uintptr_t __cdecl HookBeginThreadEx(void* security, unsigned stack, unsigned(__stdcall* start)(void*), void* arg,
                                    unsigned flags, unsigned* id)
{
    if (g_state->plan.making == Making::NoThread) {
        errno = EAGAIN;
        return 0;
    }
    if (g_state->plan.making == Making::LoaderLockHeld) {
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE holder = CreateThread(
            nullptr, 0,
            [](void* param) -> DWORD {
                testsupport::LoaderLockHeld lock;
                SetEvent(static_cast<HANDLE>(param));
                Sleep(g_state->plan.loaderLockMs);
                return 0;
            },
            held, 0, nullptr);
        WaitForSingleObject(held, INFINITE);
        CloseHandle(holder);
        CloseHandle(held);
    }
    const uintptr_t made = _beginthreadex(security, stack, start, arg, flags, id);
    if (made != 0)
        g_state->writer = GetThreadId(reinterpret_cast<HANDLE>(made));
    return made;
}

void __cdecl HookFree(void* block)
{
    if (HoldWriterIn(WriterStep::Heap)) {
        const HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
        // Other threads that allocate from this heap block for stepMs; the lock is given back
        // before the real free.
        HeapLock(heap);
        Sleep(g_state->plan.stepMs);
        HeapUnlock(heap);
    }
    free(block);
}

// The module's printing locks a stream through the runtime's numbered locks.
void __cdecl HookLock(int number)
{
    // Taken before the hold, so the sleep passes with the lock owned by the writer; the caller's
    // own unlock ends it.
    _lock(number);
    if (HoldWriterIn(WriterStep::Stdio))
        Sleep(g_state->plan.stepMs);
}

}  // namespace

UnloadSeams::UnloadSeams(HMODULE dll, const Plan& plan)
{
    g_state = new State;
    g_state->plan = plan;
    g_state->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_state->pauseEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_state->parkEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const struct {
        const char* dll;
        const char* function;
        const void* hook;
    } hooks[] = {
        {"kernel32.dll", "GetStdHandle", reinterpret_cast<const void*>(&HookGetStdHandle)},
        {"kernel32.dll", "Sleep", reinterpret_cast<const void*>(&HookSleep)},
        {"kernel32.dll", "GetCurrentThreadId", reinterpret_cast<const void*>(&HookGetCurrentThreadId)},
        {"kernel32.dll", "WaitForSingleObject", reinterpret_cast<const void*>(&HookWaitForSingleObject)},
        {"kernel32.dll", "WaitForMultipleObjects", reinterpret_cast<const void*>(&HookWaitForMultipleObjects)},
        {"kernel32.dll", "SignalObjectAndWait", reinterpret_cast<const void*>(&HookSignalObjectAndWait)},
        {"kernel32.dll", "SuspendThread", reinterpret_cast<const void*>(&HookSuspendThread)},
        {"kernel32.dll", "CreateEventW", reinterpret_cast<const void*>(&HookCreateEventW)},
        {"kernel32.dll", "CreateSemaphoreW", reinterpret_cast<const void*>(&HookCreateSemaphoreW)},
        {"shlwapi.dll", "PathIsDirectoryA", reinterpret_cast<const void*>(&HookPathIsDirectoryA)},
        {"msvcrt.dll", "free", reinterpret_cast<const void*>(&HookFree)},
        {"msvcrt.dll", "_lock", reinterpret_cast<const void*>(&HookLock)},
        {"msvcrt.dll", "fflush", reinterpret_cast<const void*>(&HookFflush)},
        {"msvcrt.dll", "_beginthreadex", reinterpret_cast<const void*>(&HookBeginThreadEx)},
    };
    for (const auto& hook : hooks)
        patches.emplace_back(dll, hook.dll, hook.function, hook.hook);
}

UnloadSeams::~UnloadSeams()
{
    // Slots are restored first, then a writer still waiting in HookSleep is let go; the state
    // stays for it.
    patches.clear();
    SetEvent(g_state->stopEvent);
}

bool UnloadSeams::Patched() const
{
    for (const standins::ImportPatch& patch : patches)
        if (!patch.Patched())
            return false;
    return true;
}

void UnloadSeams::NameWriter(DWORD writerThread)
{
    g_state->writer = writerThread;
}

bool UnloadSeams::WaitUntilTheWriterPauses(DWORD ms)
{
    return WaitForSingleObject(g_state->pauseEvent, ms) == WAIT_OBJECT_0;
}

void UnloadSeams::UnloadOnThisThread()
{
    g_state->unloader = GetCurrentThreadId();
}

void UnloadSeams::Forget()
{
    for (standins::ImportPatch& patch : patches)
        patch.Forget();
}

bool UnloadSeams::WriterParked() const
{
    return g_state->parked;
}

bool UnloadSeams::StepHeld() const
{
    return g_state->stepHeld;
}

}  // namespace unloadseams
