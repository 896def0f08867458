// The real DLL's logging in the faults around it: a log folder that cannot be made, an
// unload that comes while a burst of lines is still queued, and a writer caught at awkward
// points of the unload. The temporary folder of each test process is moved into a folder of
// its own, so the DLL's log files are the test's alone.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CapturedStdout.h"
#include "DllUnloadSeams.h"
#include "Guids.h"
#include "LogTestSupport.h"
#include "ServiceFixture.h"
#include "TestPaths.h"

namespace unloadseams {
void PrintTo(WriterStep step, std::ostream* out)
{
    *out << (step == WriterStep::Heap ? "the heap" : step == WriterStep::Stdio ? "standard output" : "a flush");
}
void PrintTo(Making making, std::ostream* out)
{
    *out << (making == Making::NoEvent ? "no event" : making == Making::NoSemaphore ? "no semaphore" : "no thread");
}
}  // namespace unloadseams

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Runs work on a thread of its own and waits for it at most ms. Work that does not end (an
// unload or a host call stuck on a lock left taken) ends the process with a failure here,
// through system calls only: the runtime's output or heap could be stuck on that same lock.
void WithinOrDie(DWORD ms, const char* what, const std::function<void()>& work)
{
    HANDLE thread = CreateThread(
        nullptr, 0, [](void* param) -> DWORD {
            (*static_cast<const std::function<void()>*>(param))();
            return 0;
        },
        const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread && WaitForSingleObject(thread, ms) == WAIT_OBJECT_0) {
        CloseHandle(thread);
        return;
    }
    for (const char* part : {"FAILED: ", what, " did not end in time\r\n"}) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), part, lstrlenA(part), &written, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), 3);
}

class DllLogFault : public testing::Test {
protected:
    DllLogFault() : folder(logtest::TestTag()), temp(folder.path()) {}
    ~DllLogFault() override
    {
        // A failure reported while standard output was captured is shown here.
        if (captured && HasFailure())
            fprintf(stderr, "%s", captured->End().c_str());
        captured.reset();
        seams.reset();  // its import slots are written back while the DLL is still there
        if (dll) FreeLibrary(dll);
    }

    // Loads the DLL and has its class factory; notes the threads the load started.
    void Load()
    {
        const std::set<DWORD> before = logtest::ThreadsOfThisProcess();
        dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
        ASSERT_NE(nullptr, dll) << GetLastError();
        started.clear();
        NoteThreadsSince(before);
        auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        ASSERT_EQ(S_OK, getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    }

    void NoteThreadsSince(const std::set<DWORD>& before) { started.merge(logtest::ThreadsSince(before)); }

    // A provider at logon and its tile, called through count times as LogonUI's field
    // walk does; everything released again. Each round writes three lines. The threads that
    // making the provider starts (the writer, for the first line after a load) are noted.
    void Burst(int count)
    {
        ICredentialProvider* provider = nullptr;
        const std::set<DWORD> before = logtest::ThreadsOfThisProcess();
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)));
        NoteThreadsSince(before);
        ASSERT_EQ(S_OK, provider->SetUsageScenario(CPUS_LOGON, 0));
        ICredentialProviderCredential* tile = nullptr;
        ASSERT_EQ(S_OK, provider->GetCredentialAt(0, &tile));
        for (int i = 0; i < count; ++i) {
            DWORD fields = 0, credentials = 0, defaultCredential = 0;
            BOOL autoLogon = FALSE;
            provider->GetFieldDescriptorCount(&fields);
            provider->GetCredentialCount(&credentials, &defaultCredential, &autoLogon);
            PWSTR text = nullptr;
            if (SUCCEEDED(tile->GetStringValue(1, &text))) CoTaskMemFree(text);
        }
        tile->Release();
        provider->Release();
    }

    // The writer thread, made by the first line after the load (one round of Burst).
    DWORD StartWriter()
    {
        Burst(1);
        EXPECT_EQ(1u, started.size());
        return started.empty() ? 0 : *started.begin();
    }

    // Every line of count rounds of Burst is in the files.
    void ExpectEveryLine(int count)
    {
        const std::string text = logtest::AllText(folder.path() + "Log\\");
        EXPECT_EQ(count, logtest::CountOf(text, " LOG_DEBUG GetFieldDescriptorCount "));
        EXPECT_EQ(count, logtest::CountOf(text, " LOG_DEBUG CMoxProvider::GetCredentialCount "));
        EXPECT_EQ(count, logtest::CountOf(text, " LOG_DEBUG CMoxCredential::GetStringValue "));
    }

    // Loads the DLL with seams made to plan and has the first line make the writer; once the
    // writer waits in its pause until the stop, count rounds of Burst stay queued behind it for
    // the unload. Standard output is captured from the writer's start on.
    void QueueBehindThePausedWriter(const unloadseams::Plan& plan, int count)
    {
        ASSERT_NO_FATAL_FAILURE(Load());
        seams.emplace(dll, plan);
        ASSERT_TRUE(seams->Patched());
        seams->NameWriter(StartWriter());
        captured.emplace(folder.path() + "stdout.txt");
        ASSERT_TRUE(seams->WaitUntilTheWriterPauses(10000));
        Burst(count);
    }

    // Unloads and answers how long FreeLibrary took, in milliseconds.
    long long Unload()
    {
        factory->Release();
        factory = nullptr;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(FreeLibrary(dll));
        const auto end = std::chrono::steady_clock::now();
        dll = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - begin).count();
    }

    // Unloads on a thread of its own, named to the seams as the unloading one, which must be
    // done within bound ms; answers how long FreeLibrary took, in ms.
    long long UnloadWithin(DWORD bound)
    {
        factory->Release();
        factory = nullptr;
        long long ms = 0;
        WithinOrDie(bound, "the unload", [&] {
            seams->UnloadOnThisThread();
            const auto begin = std::chrono::steady_clock::now();
            EXPECT_TRUE(FreeLibrary(dll));
            ms = MsSince(begin);
        });
        dll = nullptr;
        seams->Forget();
        return ms;
    }

    // The unload left none of the runtime's locks taken: the host still allocates and prints.
    // Ends the capture of standard output.
    void ExpectTheHostAllocatesAndPrints()
    {
        WithinOrDie(10000, "the host's allocation and print", [] {
            free(malloc(4096));
            printf("the host prints\n");
            fflush(stdout);
        });
        EXPECT_EQ(1, logtest::CountOf(captured->End(), "the host prints\n"));
    }

    static long long MsSince(std::chrono::steady_clock::time_point begin)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    }

    logtest::TestFolder folder;
    logtest::TempFolderMoved temp;
    HMODULE dll = nullptr;
    IClassFactory* factory = nullptr;
    std::set<DWORD> started;
    std::optional<unloadseams::UnloadSeams> seams;
    std::optional<fuzz::CapturedStdout> captured;
};

}  // namespace

// Catches a logger that crashes, stalls or stops printing when its folder cannot be made, or
// that keeps trying to write files it cannot open.
TEST_F(DllLogFault, LogFolderThatCannotBeMadeLeavesLinesOnTheConsoleOnly)
{
    logtest::WriteFile(folder.path() + "Log", "a file where the log folder belongs");
    fuzz::CapturedStdout out(folder.path() + "stdout.txt");
    Load();
    Burst(50);
    Unload();
    const std::string printed = out.End();

    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    EXPECT_EQ(50, logtest::CountOf(printed, " LOG_DEBUG CMoxProvider::GetCredentialCount")) << printed.substr(0, 2000);
    EXPECT_EQ(1, logtest::CountOf(printed, " LOG_DEBUG CMoxProvider::CMox_CreateInstance"));
    // Its failure report is a coloured line, which needs a console this test does not have.
    EXPECT_EQ((std::vector<std::string>{"Log", "stdout.txt"}), logtest::FilesIn(folder.path()));
    EXPECT_EQ(std::vector<std::string>{}, logtest::FoldersIn(folder.path(), "*"))
        << "a folder was made in place of the blocked one";
}

// Catches an unload that hangs on a busy writer, crashes the process, leaves the writer
// running code of the unloaded module, or loses the lines still queued when it came.
// The writer rests 50 ms between passes; a burst of 9000 lines outruns it (here a third to
// three quarters of them were still queued when FreeLibrary came).
TEST_F(DllLogFault, UnloadRightAfterABurstWritesEveryQueuedLineAndTheProcessLivesOn)
{
    constexpr int kRounds = 3000;
    for (int load = 1; load <= 2; ++load) {
        Load();
        Burst(kRounds);
        EXPECT_LT(Unload(), 5000) << "load " << load;
        ASSERT_TRUE(logtest::AllEnded(started)) << "load " << load << ": the writer outlived the unload";

        ExpectEveryLine(load * kRounds);
    }
}

// Catches an unload that asks the writer to park only after it has cleared running: a writer
// that leaves its loop in between ends instead of parking, its end waits for the loader lock
// that the unload holds, and the unload waits for a park that never comes until it looks
// where the writer is (1 s). Here the unloading thread is held right after it began the stop until the writer
// parks (at most 1.5 s), and the writer's lines are still queued when the stop comes.
TEST_F(DllLogFault, WriterThatLeavesItsLoopDuringTheStopParksAndTheUnloadTakesMilliseconds)
{
    constexpr int kRounds = 100;
    unloadseams::Plan plan;
    plan.unloaderWaitsForThePark = true;
    ASSERT_NO_FATAL_FAILURE(QueueBehindThePausedWriter(plan, kRounds));
    seams->UnloadOnThisThread();
    const long long ms = Unload();
    seams->Forget();
    captured->End();

    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(seams->WriterParked());
    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    ExpectEveryLine(kRounds + 1);
}

class DllLogFaultStep : public DllLogFault, public testing::WithParamInterface<unloadseams::WriterStep> {};

// Catches an unload that stops the writer wherever its first look finds it: inside the C
// runtime's heap lock or its standard output lock, the writer would keep that lock for good,
// and the host (the rest of the unload included) could no longer allocate or print. The writer
// is held in such a step past two looks (1 s apart), within the unload's bound (5 s); it is
// waited for, and stopped once it parks.
TEST_P(DllLogFaultStep, WriterHeldInsideAStepPastTheBoundIsWaitedForAndTheHostLivesOn)
{
    constexpr int kRounds = 100;
    unloadseams::Plan plan;
    plan.heldStep = GetParam();
    plan.stepMs = 2500;
    ASSERT_NO_FATAL_FAILURE(QueueBehindThePausedWriter(plan, kRounds));
    UnloadWithin(30000);
    ExpectTheHostAllocatesAndPrints();

    EXPECT_TRUE(seams->StepHeld()) << "the writer never reached the step";
    EXPECT_TRUE(seams->WriterParked());
    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    ExpectEveryLine(kRounds + 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, DllLogFaultStep,
                         testing::Values(unloadseams::WriterStep::Heap, unloadseams::WriterStep::Stdio),
                         [](const testing::TestParamInfo<unloadseams::WriterStep>& info) {
                             return std::string(info.param == unloadseams::WriterStep::Heap ? "Heap" : "Stdio");
                         });

namespace {

// Where an unload meets a writer that does not park, and what it must then do.
struct UnparkedWriter {
    const char* name;
    void (*plan)(unloadseams::Plan&);
    // The host ends the writer thread while it rests, before the unload.
    bool endedBeforeTheUnload;
    long long atLeastMs, belowMs;
    bool parks;
    // Every line is in the files; else only those flushed before the stop, the writer's first.
    bool everyLine;
};

void PrintTo(const UnparkedWriter& writer, std::ostream* out)
{
    *out << writer.name;
}

const UnparkedWriter kUnparkedWriters[] = {
    // Looked at, it is found in its pause: ended there, the rest written by the unload.
    {"RestingPastTheFirstLook", [](unloadseams::Plan& plan) { plan.restAfterTheStopMs = 3000; }, false, 800, 2500,
     false, true},
    // Found on its way to the park, files closed.
    {"LeavingWithoutParking", [](unloadseams::Plan& plan) { plan.parkDelayMs = 3000; }, false, 800, 2500, false,
     true},
    // Its thread ended by someone else while it rested: found ended at once.
    {"EndedBeforeTheUnload", [](unloadseams::Plan&) {}, true, 0, 1000, false, true},
    // Waits that fail at once neither spin nor count as the writer's end: it is looked at.
    {"UnloadWaitsThatFail", [](unloadseams::Plan& plan) { plan.unloaderWaitsFail = true; }, false, 800, 2500,
     true, true},
    // Inside a step for good (here in a flush, holding its file's lock and nothing the host
    // shares): ended at the bound, its files and queue left as they are.
    {"InsideAStepPastTheBound",
     [](unloadseams::Plan& plan) {
         plan.heldStep = unloadseams::WriterStep::Flush;
         plan.stepMs = 20000;
     },
     false, 4800, 6500, false, false},
    // A writer that cannot be looked at is treated as inside a step.
    {"NotToBeLookedAt",
     [](unloadseams::Plan& plan) {
         plan.suspensionFails = true;
         plan.restAfterTheStopMs = 20000;
     },
     false, 4800, 6500, false, false},
};

class DllLogFaultUnparked : public DllLogFault, public testing::WithParamInterface<UnparkedWriter> {};

}  // namespace

// Catches an unload that hangs on, or waits without bound for, a writer that does not park,
// that ends it where it holds a lock, loses lines it could still write, or leaves the host
// unable to allocate or print.
TEST_P(DllLogFaultUnparked, UnloadEndsItWithinTheBoundAndTheHostLivesOn)
{
    constexpr int kRounds = 100;
    const UnparkedWriter& writer = GetParam();
    unloadseams::Plan plan;
    writer.plan(plan);
    ASSERT_NO_FATAL_FAILURE(QueueBehindThePausedWriter(plan, kRounds));
    if (writer.endedBeforeTheUnload) {
        const DWORD id = *started.begin();
        HANDLE thread = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, id);
        ASSERT_NE(nullptr, thread);
        TerminateThread(thread, 0);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
    }
    const long long ms = UnloadWithin(30000);
    ExpectTheHostAllocatesAndPrints();

    EXPECT_GE(ms, writer.atLeastMs);
    EXPECT_LT(ms, writer.belowMs);
    EXPECT_EQ(writer.parks, seams->WriterParked());
    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    if (writer.everyLine) {
        ExpectEveryLine(kRounds + 1);
    } else {
        const std::string text = logtest::AllText(folder.path() + "Log\\");
        EXPECT_EQ(1, logtest::CountOf(text, " LOG_ALARM -----------------  logbook thread started!"))
            << "flushed before the stop";
        // The files of a writer ended in a step are not touched again: what its last pass left
        // in their buffers, the last round's line end at least, never reaches them.
        int wholeLastLines = 0;
        for (size_t at = text.find(" LOG_DEBUG CMoxCredential::GetStringValue "); at != std::string::npos;
             at = text.find(" LOG_DEBUG CMoxCredential::GetStringValue ", at + 1))
            wholeLastLines += text.find("\r\n", at) != std::string::npos;
        EXPECT_LT(wholeLastLines, kRounds + 1) << "a file was flushed after the writer's end";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, DllLogFaultUnparked, testing::ValuesIn(kUnparkedWriters),
                         [](const testing::TestParamInfo<UnparkedWriter>& info) { return std::string(info.param.name); });

namespace {

using unloadseams::Making;

// Loads the DLL with seams for the making of its writer, which the first line after the load
// (made here with the first provider) does.
class DllLogFaultFirstLine : public DllLogFault {
protected:
    // Has the first line written (the provider's making) and one round of Burst after it;
    // answers how long the first line took, in ms.
    long long FirstRound(const unloadseams::Plan& plan)
    {
        Load();
        seams.emplace(dll, plan);
        EXPECT_TRUE(seams->Patched());
        captured.emplace(folder.path() + "stdout.txt");
        IUnknown* provider = nullptr;
        const std::set<DWORD> before = logtest::ThreadsOfThisProcess();
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)));
        const long long ms = MsSince(begin);
        NoteThreadsSince(before);
        if (provider)
            provider->Release();
        Burst(1);
        return ms;
    }
};

}  // namespace

// Catches a first line that waits without bound for a writer that starts late, and an unload
// that then hangs: every look finds the writer working, inside a system call that waits for the
// loader lock which the unload holds. Here the writer's first system call waits for the unload
// and then for that lock: the first line's wait for the writer ends at 3 s, and the unload ends
// the writer while it is still starting and writes every line itself.
TEST_F(DllLogFaultFirstLine, WriterStillStartingAtTheUnloadIsEndedThereAndEveryLineWritten)
{
    constexpr int kRounds = 100;
    unloadseams::Plan plan;
    plan.writerStartWaitsForTheUnload = true;
    const long long firstLine = FirstRound(plan);
    Burst(kRounds);
    const long long unload = UnloadWithin(30000);
    captured->End();

    EXPECT_GE(firstLine, 2900) << "the first line did not wait for the writer";
    EXPECT_LT(firstLine, 3500) << "the first line waited past its bound";
    EXPECT_LT(unload, 2500);
    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    ExpectEveryLine(kRounds + 1);
}

// Catches a service that a writer made late leaves broken: another thread holds the loader
// lock for 3.5 s while the writer is made, so it cannot begin to run before then; the first
// line's wait for it ends at 3 s, the writer runs once the lock is free, and the unload after
// that takes milliseconds.
TEST_F(DllLogFaultFirstLine, WriterThatStartsLateRunsAsUsualOnceTheLoaderLockIsFree)
{
    constexpr int kRounds = 100;
    unloadseams::Plan plan;
    plan.making = Making::LoaderLockHeld;
    const long long firstLine = FirstRound(plan);
    ASSERT_TRUE(seams->WaitUntilTheWriterPauses(10000));
    Burst(kRounds);
    const long long unload = UnloadWithin(30000);
    captured->End();

    EXPECT_GE(firstLine, 2900) << "the first line did not wait for the writer";
    EXPECT_LT(firstLine, 3500) << "the first line waited past its bound";
    EXPECT_LT(unload, 1000);
    EXPECT_TRUE(seams->WriterParked());
    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    ExpectEveryLine(kRounds + 1);
}

namespace {
class DllLogFaultRefused : public DllLogFaultFirstLine, public testing::WithParamInterface<Making> {};
}  // namespace

// Catches a writer made without the events or the semaphore that its start and its end rely
// on: the unload then took it for ended, returned at once and lost every line, and the writer
// went on in the unmapped module. Refused any of them (or the thread), the service behaves as
// when its thread cannot be made: it refuses lines from then on, and the unload writes what
// was queued on its own thread.
TEST_P(DllLogFaultRefused, NoWriterIsMadeAndTheUnloadWritesWhatWasQueued)
{
    unloadseams::Plan plan;
    plan.making = GetParam();
    FirstRound(plan);
    Burst(50);
    EXPECT_LT(UnloadWithin(10000), 1000);
    Sleep(300);  // a writer left behind would fault in the unmapped module by now
    const std::string printed = captured->End();

    EXPECT_EQ(std::set<DWORD>{}, started) << "a writer was made";
    const std::string text = logtest::AllText(folder.path() + "Log\\");
    EXPECT_EQ(1, logtest::CountOf(text, " LOG_DEBUG CMoxProvider::CMox_CreateInstance")) << "the line that made it";
    EXPECT_EQ(0, logtest::CountOf(text, " LOG_DEBUG CMoxProvider::GetCredentialCount ")) << "lines after it";
    EXPECT_EQ(GetParam() == Making::NoThread ? 1 : 0,
              logtest::CountOf(printed, "logbook: create logbook thread error! \r\n"));
}

INSTANTIATE_TEST_SUITE_P(Objects, DllLogFaultRefused,
                         testing::Values(Making::NoEvent, Making::NoSemaphore, Making::NoThread),
                         [](const testing::TestParamInfo<Making>& info) {
                             return std::string(info.param == Making::NoEvent       ? "Event"
                                                : info.param == Making::NoSemaphore ? "Semaphore"
                                                                                     : "Thread");
                         });
