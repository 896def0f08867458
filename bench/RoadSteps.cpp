/*
 * Breaks the time of one logon road into steps by replacing a module's imports with wrappers that
 * note the clock around each original call. Constructing RoadSteps installs the wrappers and fills
 * the global recorder; Begin empties the marks and starts the clock, the road then runs, and End
 * looks for the expected sequence of calls and turns the marks into milliseconds per step. The
 * road must run on the thread that constructed the object, since marks from other threads are
 * dropped. The recorder is shared by the whole process, so one RoadSteps may exist at a time.
 */
#include "RoadSteps.h"

#include <ntsecapi.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <cstdint>

#include "BenchSupport.h"

namespace bench {

namespace {

// Each value is an index into Recorder::original and a template argument of Timed, so kCalls has
// to stay last to size the array.
enum Call {
    kFindAtom,
    kEnumerateSessions,
    kQuerySession,
    kOpenEvent,
    kSnapshot,
    kProcessFirst,
    kProcessNext,
    kCloseHandle,
    kCreateFile,
    kComputerName,
    kLsaConnect,
    kLsaDeregister,
    kCalls
};

// Raw clock ticks of one finished call. Marks are appended on return, which for the road's
// successive calls is also the order they were made in.
struct Mark {
    Call call;
    uint64_t enter;
    uint64_t exit;
};

// One recorder for the wrappers, which are plain functions; the road runs on one thread.
struct Recorder {
    DWORD thread = 0;
    // The real functions, indexed by Call; the wrappers forward through these.
    void* original[kCalls] = {};
    std::vector<Mark> marks;
    uint64_t begin = 0;
};
Recorder g_recorder;

// The log writer thread calls some of the same functions: only the road's calls count.
void Record(Call call, uint64_t enter)
{
    // Read before the thread check and the push_back, so that the bookkeeping is not counted in
    // the call's own time. It still falls into the gap before the next call.
    const uint64_t exit = CycleClock::now();
    if (GetCurrentThreadId() == g_recorder.thread)
        g_recorder.marks.push_back({call, enter, exit});
}

// One wrapper per import: the original call, bracketed by the clock. x64 has one calling
// convention, so the wrapper's type is the function's own.
template <Call call, class Result, class... Args>
Result WINAPI Timed(Args... args)
{
    const uint64_t t0 = CycleClock::now();
    const Result result = reinterpret_cast<Result(WINAPI*)(Args...)>(g_recorder.original[call])(args...);
    Record(call, t0);
    return result;
}

// Deduces Result and Args from the function pointer, so a table row names just the Call and the
// wrapper's signature cannot drift from the import's. The pointer serves for its type and is not
// called.
template <Call call, class Result, class... Args>
const void* TimedLike(Result(WINAPI*)(Args...))
{
    return reinterpret_cast<const void*>(&Timed<call, Result, Args...>);
}

struct Import {
    Call call;
    const char* dll;
    const char* function;
    const void* wrapper;
};

// The row order is free, because the constructor files each original under its Call. A new Call
// needs a row here before its marks can appear.
const Import kImports[] = {
    {kFindAtom, "kernel32.dll", "GlobalFindAtomW", TimedLike<kFindAtom>(&GlobalFindAtomW)},
    {kEnumerateSessions, "wtsapi32.dll", "WTSEnumerateSessionsW", TimedLike<kEnumerateSessions>(&WTSEnumerateSessionsW)},
    {kQuerySession, "wtsapi32.dll", "WTSQuerySessionInformationW",
     TimedLike<kQuerySession>(&WTSQuerySessionInformationW)},
    {kOpenEvent, "kernel32.dll", "OpenEventW", TimedLike<kOpenEvent>(&OpenEventW)},
    {kSnapshot, "kernel32.dll", "CreateToolhelp32Snapshot", TimedLike<kSnapshot>(&CreateToolhelp32Snapshot)},
    {kProcessFirst, "kernel32.dll", "Process32FirstW", TimedLike<kProcessFirst>(&Process32FirstW)},
    {kProcessNext, "kernel32.dll", "Process32NextW", TimedLike<kProcessNext>(&Process32NextW)},
    {kCloseHandle, "kernel32.dll", "CloseHandle", TimedLike<kCloseHandle>(&CloseHandle)},
    {kCreateFile, "kernel32.dll", "CreateFileW", TimedLike<kCreateFile>(&CreateFileW)},
    {kComputerName, "kernel32.dll", "GetComputerNameW", TimedLike<kComputerName>(&GetComputerNameW)},
    {kLsaConnect, "secur32.dll", "LsaConnectUntrusted", TimedLike<kLsaConnect>(&LsaConnectUntrusted)},
    {kLsaDeregister, "secur32.dll", "LsaDeregisterLogonProcess", TimedLike<kLsaDeregister>(&LsaDeregisterLogonProcess)},
};

// Indexes the local array in End and, by position, steps_; the order must match the list built in
// the constructor.
enum Step {
    kStepFailureCounter,
    kStepSessionLists,
    kStepEvent,
    kStepProcessSnapshot,
    kStepStoreRead,
    kStepComputerName,
    kStepPackageLookup,
    kStepStoreFile,
    kStepBeforeSessions,
    kStepAfterSessions,
    kStepPacking,
    kStepReturn,
    kSteps
};

// The first mark of `call` at or after `from`; marks.size() when there is none.
size_t Next(const std::vector<Mark>& marks, size_t from, Call call)
{
    while (from < marks.size() && marks[from].call != call)
        ++from;
    // A `from` already at the end comes back unchanged, so one missing call carries marks.size()
    // through the later searches that start from it.
    return from;
}

// The last mark of `call` in [from, to); `to` when there is none.
size_t LastBefore(const std::vector<Mark>& marks, size_t from, size_t to, Call call)
{
    // Starting from `to` makes an empty range and a range without the call give the same answer.
    // With listings at 1 and 4, queries at 2, 3 and 5 and `to` at 6, the last query is 5.
    size_t found = to;
    for (size_t i = from; i < to; ++i)
        if (marks[i].call == call)
            found = i;
    return found;
}

}  // namespace

RoadSteps::RoadSteps(HMODULE module)
{
    g_recorder = Recorder();
    g_recorder.thread = GetCurrentThreadId();
    // Room for a long process walk, which adds a mark per process, without reallocating in the
    // middle of a timed road; clear() in Begin keeps the capacity.
    g_recorder.marks.reserve(1024);
    for (const Import& import : kImports) {
        standins::ImportPatch patch(module, import.dll, import.function, import.wrapper);
        // One import that could not be patched clears ok_ for good, though the loop still goes on
        // to the others.
        ok_ &= patch.Patched();
        g_recorder.original[import.call] = patch.Original();
        // Moved into the member so that the patch outlives this loop; it stays in place until the
        // destructor clears patches_.
        patches_.push_back(std::move(patch));
    }
    // Same order as the floor's steps, then what lies between the road's calls.
    steps_ = {
        {"failure counter (GlobalFindAtomW)", "failure_counter"},
        {"session lists (WTSEnumerateSessionsW, user names)", "session_lists"},
        {"sibling event (OpenEventW, close)", "event"},
        {"process snapshot walk (Toolhelp, close)", "process_snapshot"},
        {"store read, with GetSwtType, GetUserInfoBySwtType and one log line", "store_read"},
        {"computer name (GetComputerNameW)", "computer_name"},
        {"package look-up (LsaConnectUntrusted to deregister)", "package_lookup"},
        {"  of the store read: the database file's open to its close", "store_file"},
        {"two log lines, the managers' instances, the accounts' copy", "before_sessions"},
        {"one log line after the sessions", "after_sessions"},
        {"password copy, one log line, the logon's packing", "packing"},
        {"the serialization's fields and the return", "return"},
    };
}

RoadSteps::~RoadSteps()
{
    patches_.clear();  // the original imports are back before the recorder forgets them
    g_recorder = Recorder();
}

void RoadSteps::Begin()
{
    g_recorder.marks.clear();
    // Taken last, so that emptying the marks is not part of the road.
    g_recorder.begin = CycleClock::now();
}

// Finds each call by searching on from the one before it, so the road must make them in this
// order. A false return adds no sample to any step or to whole_, which keeps their counts equal.
bool RoadSteps::End()
{
    const uint64_t end = CycleClock::now();
    const std::vector<Mark>& m = g_recorder.marks;
    const size_t atom = Next(m, 0, kFindAtom);
    const size_t sessions = Next(m, atom, kEnumerateSessions);
    const size_t event = Next(m, sessions, kOpenEvent);
    // The last user-name query of the lists, or their last listing when no session was asked.
    const size_t lastQuery = LastBefore(m, sessions, event, kQuerySession);
    // lastQuery equal to event means no session was queried. With marks atom 0, listing 1, event
    // 2, lastQuery is 2 and the fallback gives the listing at 1.
    const size_t lastSession = lastQuery != event ? lastQuery : LastBefore(m, sessions, event, kEnumerateSessions);
    const size_t snapshot = Next(m, event, kSnapshot);
    const size_t eventClose = LastBefore(m, event, snapshot, kCloseHandle);
    const size_t snapshotClose = Next(m, snapshot, kCloseHandle);
    const size_t file = Next(m, snapshotClose, kCreateFile);
    const size_t computer = Next(m, file, kComputerName);
    // The last close before the computer name, so other files opened and closed during the store
    // read fall inside the span.
    const size_t fileClose = LastBefore(m, file, computer, kCloseHandle);
    const size_t connect = Next(m, computer, kLsaConnect);
    const size_t deregister = Next(m, connect, kLsaDeregister);
    // The deregister test covers the whole chain of Next searches; the two closes found by
    // LastBefore report a miss as their upper bound and need tests of their own. lastSession needs
    // none, as the listing at `sessions` is always in its range.
    if (deregister >= m.size() || eventClose == snapshot || fileClose == computer)
        return false;

    // Nanoseconds to milliseconds: at 0.5 ns per tick, 2000000 ticks make 1 ms.
    const double msPerTick = CycleClock::nanosPerTick() * 1e-6;
    const auto ms = [msPerTick](uint64_t from, uint64_t to) { return static_cast<double>(to - from) * msPerTick; };
    // Apart from kStepStoreFile, which lies within kStepStoreRead, the steps cover the road from
    // begin to end without gap or overlap and add up to the value put in whole_. Moving one
    // boundary means moving its neighbour's too.
    double step[kSteps];
    step[kStepFailureCounter] = ms(m[atom].enter, m[atom].exit);
    step[kStepSessionLists] = ms(m[sessions].enter, m[lastSession].exit);
    step[kStepEvent] = ms(m[event].enter, m[eventClose].exit);
    step[kStepProcessSnapshot] = ms(m[snapshot].enter, m[snapshotClose].exit);
    step[kStepStoreRead] = ms(m[snapshotClose].exit, m[computer].enter);
    step[kStepComputerName] = ms(m[computer].enter, m[computer].exit);
    step[kStepPackageLookup] = ms(m[connect].enter, m[deregister].exit);
    step[kStepStoreFile] = ms(m[file].enter, m[fileClose].exit);
    // Two gaps joined, on either side of the atom look-up: with begin at tick 0, the look-up from
    // 100 to 120 and the first listing at 150, it is 100 + 30 = 130 ticks.
    step[kStepBeforeSessions] = ms(g_recorder.begin, m[atom].enter) + ms(m[atom].exit, m[sessions].enter);
    step[kStepAfterSessions] = ms(m[lastSession].exit, m[event].enter) + ms(m[eventClose].exit, m[snapshot].enter);
    step[kStepPacking] = ms(m[computer].exit, m[connect].enter);
    step[kStepReturn] = ms(m[deregister].exit, end);
    for (size_t i = 0; i < kSteps; ++i)
        steps_[i].ms.push_back(step[i]);
    whole_.push_back(ms(g_recorder.begin, end));
    return true;
}

}  // namespace bench
