// Ends the process while the DLL is loaded, with its log writer where the mode puts it, and
// answers 0 when every step before the exit worked (the exit itself must neither hang nor
// crash; what reached the files is the caller's to read):
//   (none)         the writer busy with 3000 providers' lines
//   --idle         no line written, so no writer made
//   --resting      10 rounds of lines flushed, then the writer held in its pause, one more round
//   --died-in-stdout   10 rounds flushed, then the writer's print of the next line held for ever
//                      inside the runtime's output lock
//   --died-in-console  the writer held for ever inside the console lock, at its first line
//   --died-making-writer  the thread whose first line makes the writer held for ever inside
//                         that making, with the service's life lock
//   --queue-lock-held, --pool-lock-held  11 rounds flushed, the writer held in its pause, one
//                         more round queued, and another thread held for ever inside the
//                         service's queue or pool lock as its line takes it
// Every hold is an import of the DLL pointed at a hook of this program.
#include <windows.h>
#include <credentialprovider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <process.h>
#include <string>

#include "Guids.h"
#include "IatPatch.h"
#include "LogTestSupport.h"
#include "TestPaths.h"

extern "C" __declspec(dllimport) void __cdecl _lock(int number);

namespace {

DWORD g_mainThread = 0;
HANDLE g_never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE g_held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
enum class Hold { Nothing, Pause, Stdio, ConsoleLookup, WriterMaking, LearnQueueLock, QueueLock, PoolLock };
volatile Hold g_hold = Hold::Nothing;
volatile LONG g_consoleLookups = 0;
// The queue's lock: the first the writer takes on waking with lines queued.
CRITICAL_SECTION* volatile g_queueLock = nullptr;
volatile bool g_writerWoke = false;

volatile DWORD g_producer = 0;

// The DLL's only thread is its writer; this program's threads are its main thread and the
// producer that some modes start.
bool OnWriter()
{
    return GetCurrentThreadId() != g_mainThread && GetCurrentThreadId() != g_producer;
}

[[noreturn]] void StayHere()
{
    SetEvent(g_held);
    WaitForSingleObject(g_never, INFINITE);
    ExitThread(0);
}

VOID WINAPI HookSleep(DWORD ms)
{
    if (g_hold == Hold::Pause && OnWriter())
        StayHere();
    Sleep(ms);
    g_writerWoke = OnWriter();
}

VOID WINAPI HookEnterCriticalSection(CRITICAL_SECTION* section)
{
    EnterCriticalSection(section);
    if (g_hold == Hold::LearnQueueLock && OnWriter() && g_writerWoke) {
        g_queueLock = section;
        g_hold = Hold::Nothing;
        SetEvent(g_held);
        return;
    }
    if (g_producer != 0 && GetCurrentThreadId() == g_producer &&
        (g_hold == Hold::QueueLock ? section == g_queueLock : g_hold == Hold::PoolLock && section != g_queueLock))
        StayHere();
}

void __cdecl HookLock(int number)
{
    _lock(number);
    if (g_hold == Hold::Stdio && OnWriter())
        StayHere();
}

// The writer's first lookup is one of its first system calls; the next is inside the console
// lock, for its first coloured line.
HANDLE WINAPI HookGetStdHandle(DWORD which)
{
    if (g_hold == Hold::ConsoleLookup && OnWriter() && InterlockedIncrement(&g_consoleLookups) == 2)
        StayHere();
    return GetStdHandle(which);
}

uintptr_t __cdecl HookBeginThreadEx(void* security, unsigned stack, unsigned(__stdcall* start)(void*), void* arg,
                                    unsigned flags, unsigned* id)
{
    if (g_hold == Hold::WriterMaking)
        StayHere();
    return _beginthreadex(security, stack, start, arg, flags, id);
}

struct Provider {
    ICredentialProvider* provider = nullptr;
    ICredentialProviderCredential* tile = nullptr;
};

bool MakeProvider(IClassFactory* factory, Provider& made)
{
    return factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&made.provider)) ==
               S_OK &&
           made.provider->SetUsageScenario(CPUS_LOGON, 0) == S_OK && made.provider->GetCredentialAt(0, &made.tile) == S_OK;
}

// One round writes three lines, one of them " LOG_DEBUG GetFieldDescriptorCount ".
void Rounds(const Provider& made, int count)
{
    for (int i = 0; i < count; ++i) {
        DWORD fields = 0, credentials = 0, defaultCredential = 0;
        BOOL autoLogon = FALSE;
        made.provider->GetFieldDescriptorCount(&fields);
        made.provider->GetCredentialCount(&credentials, &defaultCredential, &autoLogon);
        PWSTR text = nullptr;
        if (SUCCEEDED(made.tile->GetStringValue(1, &text)))
            CoTaskMemFree(text);
    }
}

bool RoundsInTheFiles(int count)
{
    for (int i = 0; i < 500; ++i) {
        if (logtest::CountOf(logtest::AllText(logtest::TempFolder() + "Log\\"), " LOG_DEBUG GetFieldDescriptorCount ") >=
            count)
            return true;
        Sleep(10);
    }
    return false;
}

bool Held()
{
    return WaitForSingleObject(g_held, 10000) == WAIT_OBJECT_0;
}

// The modes' steps before the exit; each answers false where a step failed.

bool BusyWriter(IClassFactory* factory)
{
    for (int i = 0; i < 3000; ++i) {
        IUnknown* provider = nullptr;
        if (factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)) != S_OK)
            return false;
        provider->Release();
    }
    return true;
}

bool DiedMakingWriter(IClassFactory* factory)
{
    g_hold = Hold::WriterMaking;
    CreateThread(
        nullptr, 0,
        [](void* param) -> DWORD {
            IUnknown* provider = nullptr;
            static_cast<IClassFactory*>(param)->CreateInstance(nullptr, IID_ICredentialProvider,
                                                               reinterpret_cast<void**>(&provider));
            return 0;
        },
        factory, 0, nullptr);
    return Held();
}

bool DiedInConsole(IClassFactory* factory)
{
    g_hold = Hold::ConsoleLookup;
    Provider made;
    if (!MakeProvider(factory, made))
        return false;
    Rounds(made, 10);
    return Held();
}

// A provider whose 10 rounds of lines are in the files.
bool TenRoundsFlushed(IClassFactory* factory, Provider& made)
{
    if (!MakeProvider(factory, made))
        return false;
    Rounds(made, 10);
    return RoundsInTheFiles(10);
}

bool Resting(IClassFactory* factory)
{
    Provider made;
    if (!TenRoundsFlushed(factory, made))
        return false;
    g_hold = Hold::Pause;
    if (!Held())
        return false;
    Rounds(made, 1);
    return true;
}

bool DiedInStdout(IClassFactory* factory)
{
    Provider made;
    if (!TenRoundsFlushed(factory, made))
        return false;
    g_hold = Hold::Stdio;
    Rounds(made, 1);
    return Held();
}

// Learns the queue's lock from a round the writer takes (11 rounds flushed), holds the writer
// in its pause, queues a round, and has another thread held inside the lock.
bool LockHeldByAnotherThread(IClassFactory* factory, Hold lock)
{
    static Provider made;
    if (!TenRoundsFlushed(factory, made))
        return false;
    g_writerWoke = false;
    g_hold = Hold::LearnQueueLock;
    Rounds(made, 1);
    if (!Held() || !RoundsInTheFiles(11))
        return false;
    ResetEvent(g_held);
    g_hold = Hold::Pause;
    if (!Held())
        return false;
    Rounds(made, 1);
    ResetEvent(g_held);
    g_hold = lock;
    CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            g_producer = GetCurrentThreadId();
            Rounds(made, 1);
            return 0;
        },
        nullptr, 0, nullptr);
    return Held();
}

}  // namespace

int main(int argc, char** argv)
{
    g_mainThread = GetCurrentThreadId();
    const std::string mode = argc > 1 ? argv[1] : "";
    using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    HMODULE dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
    if (!dll)
        return 2;
    if (mode == "--idle") {
        printf("exiting with the DLL loaded\n");
        return 0;
    }
    // Left in place at the exit: the writer may still pass them.
    constexpr int kHooks = 5;
    auto* hooks = new standins::ImportPatch[kHooks]{
        {dll, "kernel32.dll", "Sleep", reinterpret_cast<const void*>(&HookSleep)},
        {dll, "msvcrt.dll", "_lock", reinterpret_cast<const void*>(&HookLock)},
        {dll, "kernel32.dll", "GetStdHandle", reinterpret_cast<const void*>(&HookGetStdHandle)},
        {dll, "msvcrt.dll", "_beginthreadex", reinterpret_cast<const void*>(&HookBeginThreadEx)},
        {dll, "kernel32.dll", "EnterCriticalSection", reinterpret_cast<const void*>(&HookEnterCriticalSection)}};
    for (int i = 0; i < kHooks; ++i)
        if (!hooks[i].Patched())
            return 5;
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (!getClassObject || getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
        return 3;

    if (mode.empty()) {
        if (!BusyWriter(factory))
            return 4;
        factory->Release();
        printf("exiting with the DLL loaded\n");
        return 0;
    }
    const struct {
        const char* name;
        bool (*steps)(IClassFactory*);
    } modes[] = {
        {"--resting", Resting},
        {"--died-in-stdout", DiedInStdout},
        {"--died-in-console", DiedInConsole},
        {"--died-making-writer", DiedMakingWriter},
        {"--queue-lock-held", [](IClassFactory* f) { return LockHeldByAnotherThread(f, Hold::QueueLock); }},
        {"--pool-lock-held", [](IClassFactory* f) { return LockHeldByAnotherThread(f, Hold::PoolLock); }},
    };
    for (const auto& held : modes) {
        if (mode != held.name)
            continue;
        if (!held.steps(factory))
            return 6;
        // A thread is held for ever: the exit's own flush of standard output could meet its
        // lock. The mark goes straight to the output, and nothing may be printed after it.
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "exiting with the DLL loaded\n", 28, &written, nullptr);
        ExitProcess(0);
    }
    return 8;
}
