// Where an accepted line's calling-thread cost goes: the steps of the logging macro timed one by
// one on the same calm bursts as the calm producer figure, logger 0 at LOG_DEBUG into a file.
//
// The macro's three calls are timed from here. Inside newRecord and submitRecord the library's
// own code runs unchanged; this process points its own imports of GetSystemTimeAsFileTime,
// EnterCriticalSection and LeaveCriticalSection at pass-throughs that note the time stamp
// counter around the real calls on the measuring thread only. So newRecord splits into the pool
// take (its lock held around the pop), the time read and the rest (thread id, day cache, header),
// and submitRecord into the queue push (its lock held around the push) and the rest (file:line
// suffix and line end). Every second line is written whole through LOG_FORMAT without marks, so
// the sum of the steps can be held against the line as the system writes it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "IatPatch.h"
#include "LockHelper.h"
#include "LogMessage.h"
#include "LogPeers.h"
#include "SystemClock.h"
#include "logbook"

namespace bench {

namespace {

using namespace quillet::logbook;

enum MarkKind { LockTaken, LockLeft, ClockIn, ClockOut };
enum Phase { Accept, NewRecord, SubmitRecord };

struct Mark {
    Phase phase;
    MarkKind kind;
    uint64_t tick;
};

// Written by the measuring thread only; the pass-throughs look at the thread first.
void* g_markedTeb = nullptr;
Phase g_phase = Accept;
Mark g_marks[16];
int g_markCount = 0;

decltype(&GetSystemTimeAsFileTime) g_realClock;
decltype(&EnterCriticalSection) g_realEnter;
decltype(&LeaveCriticalSection) g_realLeave;

// GCC takes the TEB read at gs:0x30 for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void* ThisThread()
{
    return NtCurrentTeb();
}
#pragma GCC diagnostic pop

bool Marking()
{
    return ThisThread() == g_markedTeb;
}

void Stamp(MarkKind kind)
{
    if (g_markCount < static_cast<int>(sizeof g_marks / sizeof g_marks[0]))
        g_marks[g_markCount++] = {g_phase, kind, CycleClock::now()};
}

VOID WINAPI MarkedClock(LPFILETIME time)
{
    if (!Marking())
        return g_realClock(time);
    Stamp(ClockIn);
    g_realClock(time);
    Stamp(ClockOut);
}

VOID WINAPI MarkedEnter(LPCRITICAL_SECTION section)
{
    if (Marking())
        Stamp(LockTaken);
    g_realEnter(section);
}

VOID WINAPI MarkedLeave(LPCRITICAL_SECTION section)
{
    g_realLeave(section);
    if (Marking())
        Stamp(LockLeft);
}

// Ticks from the first mark of `first` to the last of `last` within one phase; false when the
// phase has no such pair (a pool found empty takes no lock).
bool MarkedSpan(Phase phase, MarkKind first, MarkKind last, uint64_t& ticks)
{
    const Mark* from = nullptr;
    const Mark* to = nullptr;
    for (int m = 0; m < g_markCount; m++) {
        if (g_marks[m].phase != phase)
            continue;
        if (g_marks[m].kind == first && !from)
            from = &g_marks[m];
        if (g_marks[m].kind == last && from)
            to = &g_marks[m];
    }
    if (!from || !to)
        return false;
    ticks = to->tick - from->tick;
    return true;
}

int MarksIn(Phase phase)
{
    int n = 0;
    for (int m = 0; m < g_markCount; m++)
        n += g_marks[m].phase == phase;
    return n;
}

// A span between two clock reads with `inner` marks inside it, net of the reads themselves.
int64_t Net(uint64_t ticks, int inner)
{
    return static_cast<int64_t>(ticks) - static_cast<int64_t>((inner + 1) * CycleClock::overheadTicks());
}

struct StepSamples {
    std::vector<double> accept, poolTake, timeRead, header, format, lineEnd, queuePush, sum;
};

void Add(std::vector<double>& to, int64_t ticks)
{
    to.push_back(static_cast<double>(ticks > 0 ? ticks : 0) * CycleClock::nanosPerTick());
}

// One line through the macro's three calls, each step noted; false when a step had no marks.
bool SteppedLine(uint64_t i, StepSamples& s)
{
    g_markCount = 0;
    g_phase = Accept;
    g_markedTeb = ThisThread();
    const uint64_t t0 = CycleClock::now();
    const bool accepted = ILogbookManager::instance()->wouldAccept(0, LOG_DEBUG);
    const uint64_t t1 = CycleClock::now();
    g_phase = NewRecord;
    LogRecord* record = accepted ? ILogbookManager::instance()->newRecord(0, LOG_DEBUG) : nullptr;
    const uint64_t t2 = CycleClock::now();
    appendFormat(record, BENCH_PRINTF_FORMAT, kUserName, DesktopOf(i));
    const uint64_t t3 = CycleClock::now();
    g_phase = SubmitRecord;
    ILogbookManager::instance()->submitRecord(record, __FILE__, __LINE__);
    const uint64_t t4 = CycleClock::now();
    g_markedTeb = nullptr;

    uint64_t pool = 0, clock = 0, queue = 0;
    if (!record || !MarkedSpan(NewRecord, LockTaken, LockLeft, pool) || !MarkedSpan(NewRecord, ClockIn, ClockOut, clock) ||
        !MarkedSpan(SubmitRecord, LockTaken, LockLeft, queue))
        return false;
    const int64_t accept = Net(t1 - t0, MarksIn(Accept));
    const int64_t inNew = Net(t2 - t1, MarksIn(NewRecord));
    const int64_t format = Net(t3 - t2, 0);
    const int64_t inSubmit = Net(t4 - t3, MarksIn(SubmitRecord));
    const int64_t poolTake = Net(pool, 0), timeRead = Net(clock, 0), queuePush = Net(queue, 0);
    Add(s.accept, accept);
    Add(s.poolTake, poolTake);
    Add(s.timeRead, timeRead);
    Add(s.header, inNew - poolTake - timeRead);
    Add(s.format, format);
    Add(s.lineEnd, inSubmit - queuePush);
    Add(s.queuePush, queuePush);
    Add(s.sum, accept + inNew + format + inSubmit);
    return true;
}

double Median(std::vector<double>& values)
{
    return ValueDistribution(values).median;
}

// Median nanoseconds of one call of `body`, timed `count` times.
template <typename Body>
double MedianCall(int count, Body body)
{
    std::vector<uint64_t> ticks;
    ticks.reserve(count);
    for (int i = 0; i < count; i++) {
        const uint64_t t0 = CycleClock::now();
        body();
        ticks.push_back(CycleClock::now() - t0);
    }
    return TickDistribution(ticks).median;
}

volatile uint64_t g_sink;

}  // namespace

int RunLogSteps()
{
    CycleClock::nanosPerTick();
    HMODULE self = GetModuleHandleW(nullptr);
    standins::ImportPatch clock(self, "kernel32.dll", "GetSystemTimeAsFileTime", reinterpret_cast<const void*>(&MarkedClock));
    standins::ImportPatch enter(self, "kernel32.dll", "EnterCriticalSection", reinterpret_cast<const void*>(&MarkedEnter));
    standins::ImportPatch leave(self, "kernel32.dll", "LeaveCriticalSection", reinterpret_cast<const void*>(&MarkedLeave));
    if (!clock.Patched() || !enter.Patched() || !leave.Patched()) {
        Say("FAILED: this program's imports of the clock and the critical sections could not be marked");
        return 2;
    }
    g_realClock = reinterpret_cast<decltype(g_realClock)>(clock.Original());
    g_realEnter = reinterpret_cast<decltype(g_realEnter)>(enter.Original());
    g_realLeave = reinterpret_cast<decltype(g_realLeave)>(leave.Original());

    ScratchFolder folder("quorlin_steps");
    ILogbookManager* service = ILogbookManager::instance();
    service->setLoggerPath(0, folder.path().c_str());
    service->setLoggerDisplay(0, false);
    service->setLoggerLevel(0, LOG_DEBUG);
    if (!service->start()) {
        Say("FAILED: could not start logging into %s", folder.path().c_str());
        return 2;
    }

    StepSamples s;
    std::vector<uint64_t> whole;
    int incomplete = 0;
    uint64_t n = 0;
    for (uint64_t burst = 0; burst < kCalmBursts; ++burst) {
        Sleep(kCalmPauseMs);
        for (uint64_t i = 0; i < kCalmBurstLines; ++i, ++n) {
            if (n % 2 == 0) {
                incomplete += !SteppedLine(n, s);
                continue;
            }
            const uint64_t t0 = CycleClock::now();
            LOG_FORMAT(0, LOG_DEBUG, BENCH_PRINTF_FORMAT, kUserName, DesktopOf(n));
            whole.push_back(CycleClock::now() - t0);
        }
    }

    // Beside the line: the platform's clock and one uncontended lock on their own, and the pool
    // return that the writer thread does for every line it wrote.
    const double clockAlone = MedianCall(100000, [] { g_sink = SystemMilliseconds(); });
    LockHelper lock;
    const double lockPair = MedianCall(100000, [&] {
        lock.lock();
        lock.unlock();
    });
    std::vector<uint64_t> returns;
    for (int i = 0; i < 10000; i++) {
        LogRecord* record = service->newRecord(0, LOG_DEBUG);
        const uint64_t t0 = CycleClock::now();
        service->recycleRecord(record);
        returns.push_back(CycleClock::now() - t0);
    }
    const double poolReturn = TickDistribution(returns).median;
    const bool stopped = service->stop();

    struct Figure {
        const char* what;
        const char* name;  // SUMMARY log.quorlin.step.<name>_ns
        double ns;
    };
    const Figure steps[] = {
        {"acceptance test (wouldAccept)", "accept", Median(s.accept)},
        {"pool take (lock, pop, unlock)", "pool_take", Median(s.poolTake)},
        {"time read (GetSystemTimeAsFileTime; Wine, a few ns on Windows)", "time_read", Median(s.timeRead)},
        {"header (thread id, day cache, digits)", "header", Median(s.header)},
        {"message formatting (appendFormat)", "format", Median(s.format)},
        {"file:line suffix and line end", "line_end", Median(s.lineEnd)},
        {"queue push (lock, push, unlock)", "queue_push", Median(s.queuePush)},
        {"one stepped line, the steps together", "sum", Median(s.sum)},
        {"a whole line through LOG_FORMAT, not stepped", "whole_line", TickDistribution(whole).median},
        {"beside the line: the time read alone", "time_read_alone", clockAlone},
        {"beside the line: an uncontended lock and unlock", "lock_pair", lockPair},
        {"beside the line: the writer's pool return (recycleRecord)", "pool_return", poolReturn},
    };
    Say("quorlin line steps, calm (%llu bursts of %llu lines %lu ms apart, every second line in steps; %d taken "
        "before the writer had returned records to the pool, with no pool lock to time, left out), medians:",
        static_cast<unsigned long long>(kCalmBursts), static_cast<unsigned long long>(kCalmBurstLines),
        static_cast<unsigned long>(kCalmPauseMs), incomplete);
    for (const Figure& figure : steps) {
        Say("  %-66s %7.1f ns", figure.what, figure.ns);
        Summary(std::string("log.quorlin.step.") + figure.name + "_ns", figure.ns);
    }
    if (!stopped || s.sum.empty()) {
        Say("FAILED: %s", stopped ? "no line was stepped" : "the service did not stop");
        return 1;
    }
    return 0;
}

}  // namespace bench
