// Hooks in the import table of the loaded DLL that hold its log writer, or the thread that
// unloads the DLL, at chosen points of the unload. The unload is known to have begun stopping
// the service when the unloading thread looks up its standard output (the "logbook stopping"
// line); until then every hook passes straight through.
#pragma once
#include <windows.h>

#include <vector>

#include "IatPatch.h"

namespace unloadseams {

enum class WriterStep { None, Heap, Stdio, Flush };

// What the DLL's making of its writer meets: the loader lock held by another thread for a
// while (the writer then starts late), or one of the objects it needs refused.
enum class Making { AsUsual, LoaderLockHeld, NoEvent, NoSemaphore, NoThread };

struct Plan {
    // The writer's pause between passes waits for the stop, so lines are queued when it comes.
    bool writerWaitsForTheStop = true;
    // Then the pause lasts this much longer, the stop notwithstanding.
    DWORD restAfterTheStopMs = 0;
    // The unloading thread, at its first wait or thread-id call once the stop has begun, waits
    // until the writer parks (at most 1.5 s): the writer leaves its loop while the unload is
    // held in the middle of its stop.
    bool unloaderWaitsForThePark = false;
    // The writer's first free once the stop has begun (Heap) holds the C runtime's heap lock
    // for stepMs, then goes on; its first lock of the runtime (Stdio: the one its print of a
    // line takes on standard output) is held for stepMs; its first flush of a file (Flush)
    // holds that file's own lock for stepMs, and nothing the host shares.
    WriterStep heldStep = WriterStep::None;
    DWORD stepMs = 0;
    // The writer waits this long before it parks.
    DWORD parkDelayMs = 0;
    Making making = Making::AsUsual;
    // The writer's first system call (PathIsDirectoryA) waits for the stop, then for the loader
    // lock, as a call whose lazy set-up needs that lock does: the writer does not signal its
    // start, and is still starting when the unload comes.
    bool writerStartWaitsForTheUnload = false;
    // How long the loader lock is held with Making::LoaderLockHeld.
    DWORD loaderLockMs = 3500;
    // Once the stop has begun, the unloading thread's waits for several objects fail at once,
    // and its suspension of the writer fails.
    bool unloaderWaitsFail = false;
    bool suspensionFails = false;
};

// One at a time per process. Patched before the writer is made: its loop reads the import of
// Sleep once, as it enters.
class UnloadSeams {
public:
    UnloadSeams(HMODULE dll, const Plan& plan);
    ~UnloadSeams();
    UnloadSeams(const UnloadSeams&) = delete;
    UnloadSeams& operator=(const UnloadSeams&) = delete;

    bool Patched() const;
    // Names the writer thread, once the first line has made it; until then no hook holds it.
    // A writer made while the seams are in place is named as it is made.
    void NameWriter(DWORD writerThread);
    // With writerWaitsForTheStop: true once the writer waits in its pause for the stop.
    bool WaitUntilTheWriterPauses(DWORD ms);
    // Names the calling thread as the one that unloads the DLL: call it right before FreeLibrary.
    void UnloadOnThisThread();
    // Once the DLL is unloaded: its import slots are gone and are not written back.
    void Forget();

    bool WriterParked() const;
    bool StepHeld() const;

private:
    std::vector<standins::ImportPatch> patches;
};

}  // namespace unloadseams
