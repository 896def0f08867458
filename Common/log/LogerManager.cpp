// The service object, its start and stop, and the writer thread.
#include "LogerManager.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "LoaderLock.h"
#include "SystemClock.h"

namespace quillet {
namespace logbook {

namespace {

constexpr int32_t kStartWaitMs = 3000;
constexpr DWORD kWriterPauseMs = 50;
constexpr size_t kRecycleBatch = 64;
// How long an unload waits for the writer's final pass before it looks where the writer is.
constexpr DWORD kParkWaitMs = 5000;

const WORD kLevelColours[] = {0, 0, 3, 6, 4, 2, 5};

// The one service: made by the first getInstance, destroyed at unload by the exit list, as a
// function-local static would be. Its making is guarded by the system's one-time
// initialisation, not by the runtime's guard of a local static: that guard first sets up the
// thread library's record of the calling thread (an event, a duplicated thread handle), three
// calls into the kernel that the DLL's load would pay for (under Wine about 0.1 ms).
alignas(LogerManager) unsigned char g_serviceStorage[sizeof(LogerManager)];
std::atomic<LogerManager*> g_service{nullptr};
INIT_ONCE g_serviceMade = INIT_ONCE_STATIC_INIT;

void DestroyService()
{
    g_service.load(std::memory_order_acquire)->~LogerManager();
}

LogerManager* MakeService()
{
    BOOL pending = FALSE;
    void* made = nullptr;
    if (InitOnceBeginInitialize(&g_serviceMade, 0, &pending, &made) && !pending)
        return static_cast<LogerManager*>(made);
    LogerManager* service = nullptr;
    try {
        service = new (g_serviceStorage) LogerManager;
    } catch (...) {
        InitOnceComplete(&g_serviceMade, INIT_ONCE_INIT_FAILED, nullptr);
        throw;
    }
    atexit(DestroyService);
    g_service.store(service, std::memory_order_release);
    InitOnceComplete(&g_serviceMade, 0, service);
    return service;
}

}  // namespace

ILogbookManager* ILogbookManager::getInstance()
{
    LogerManager* service = g_service.load(std::memory_order_acquire);
    return service ? service : MakeService();
}

ILogbookManager* ILogbookManager::instance()
{
    return getInstance();
}

LogerManager::LogerManager()
{
    processIdText = formatProcessId();
    processName = processBaseName();
    loggers[0].enable = true;
    loggers[0].key = "Main";
    loggers[0].name = "Main";
    loggerIds["Main"] = 0;
    dayCacheSlot = TlsAlloc();
}

// Inside an unload notification the writer cannot end, so it is not joined there: see
// endWriter. When the process is ending, the system has already ended the writer wherever it
// was, possibly inside a file or the heap, so its state is left alone.
LogerManager::~LogerManager()
{
    bool abandoned = false;
    if (writerExists && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
        abandonState();
        abandoned = true;
    } else {
        stop();
        abandoned = writerExists;  // the writer ended where the process's end found it
    }
    if (!abandoned) {
        releaseRecords();
        for (DayCache* day = dayCaches.exchange(nullptr); day;) {
            DayCache* next = day->next;
            free(day);
            day = next;
        }
    }
    if (dayCacheSlot != TLS_OUT_OF_INDEXES)
        TlsFree(dayCacheSlot);
    if (parkedEvent)
        CloseHandle(parkedEvent);
    if (neverEvent)
        CloseHandle(neverEvent);
}

std::string LogerManager::formatProcessId()
{
    char text[260];
    snprintf(text, sizeof text, "%06lu", GetCurrentProcessId());
    return text;
}

std::string LogerManager::processBaseName()
{
    std::string name = "process";
    char path[260] = {};
    if (GetModuleFileNameA(nullptr, path, 259) != 0)
        name = path;
    size_t slash = name.rfind('\\');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    return name;
}

// Started inside a load notification, the writer thread could not run before the notification
// is over, so start neither waits for it nor lets lines be lost meanwhile: the service accepts
// lines from here on, and the writer is held back, not even made, until the first line queued
// outside the notification makes it (or until stop, which writes the queue itself). So the load
// pays for no thread, semaphore or event. Elsewhere start makes the writer and waits for it.
bool LogerManager::start()
{
    const bool inNotification = OwnsLoaderLock();
    const Launch launched = launchWriter(inNotification);
    if (launched == LaunchRefused) {
        printToConsole("logbook already start \r\n", LOG_FATAL);
        return false;
    }
    if (launched == LaunchFailed)
        return false;
    return inNotification || startSignal.wait(kStartWaitMs);
}

LogerManager::Launch LogerManager::launchWriter(bool deferred)
{
    AutoLock hold(lifeLock);
    if (running || writerExists)
        return LaunchRefused;
    parkRequested = false;
    writerPhase = PhaseStarting;
    writerThreadId = 0;
    running = true;
    if (deferred) {
        writerHeld.store(true, std::memory_order_release);
        return Launched;
    }
    if (!createWriter()) {
        running = false;
        return LaunchFailed;
    }
    return Launched;
}

// Under lifeLock. The events outlive the writer, for a later start.
bool LogerManager::createWriter()
{
    startSignal.create(0);
    if (!parkedEvent)
        parkedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!neverEvent)
        neverEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (parkedEvent)
        ResetEvent(parkedEvent);
    if (!ThreadHelper::start())
        return false;
    writerExists = true;
    return true;
}

// Makes the writer that start held back. A writer that cannot be made leaves the service
// refusing lines, as a start that could not make it does; what is queued goes with the service.
void LogerManager::releaseHeldWriter()
{
    if (!writerHeld.load(std::memory_order_acquire) || OwnsLoaderLock())
        return;
    {
        AutoLock hold(lifeLock);
        if (!writerHeld)
            return;
        writerHeld = false;
        if (!createWriter()) {
            running = false;
            return;
        }
    }
    // Once this returns the writer runs, so an unload that follows finds it parkable.
    startSignal.wait(kStartWaitMs);
}

bool LogerManager::stop()
{
    const bool inNotification = OwnsLoaderLock();
    AutoLock hold(lifeLock);
    if (!running)
        return false;
    printToConsole("logbook stopping \r\n", LOG_FATAL);
    // Asked before running is cleared: a writer that finds running cleared during an unload
    // finds this too and parks. Ending instead, its thread would wait for the loader lock
    // that the unload holds, and the unload for it.
    parkRequested = inNotification;
    running = false;
    endWriter(inNotification);
    writerThreadId = 0;
    if (writerExists)
        return true;  // ended where the process's end found it, perhaps inside the pool's lock
    AutoLock pool(poolLock);
    for (LogRecord* record : freePool)
        free(record);
    freePool.clear();
    poolSize = 0;
    return true;
}

// Ends the writer thread after running was cleared; every line queued so far is written.
// A writer still held back was never made: the queue is written here, on the calling thread.
// Outside a loader notification the thread is joined. Inside one (an unload), a thread can
// neither start nor end, so a running writer parks: it makes its final pass, closes its files,
// then signals and waits in one call (SignalObjectAndWait) on an event nobody sets. Once the
// signal arrives it is inside that wait, holding no lock and running no code of this module,
// and it is terminated there, before the module goes away.
// A writer that has not parked within the bound is looked at (stopWhereIdle) and waited for
// again while it is inside a step: stopped there, it could leave the heap, a stream of the
// runtime or one of the service's locks taken for good.
void LogerManager::endWriter(bool inNotification)
{
    if (writerHeld.exchange(false)) {
        finishOnThisThread();
        return;
    }
    if (!writerExists)
        return;

    if (!inNotification) {
        ThreadHelper::wait();
        writerExists = false;
        return;
    }

    HANDLE waits[2] = {parkedEvent, handle};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kParkWaitMs);
        if (woke == WAIT_OBJECT_0) {
            TerminateThread(handle, 0);
            writerExists = false;
            return;
        }
        if (woke != WAIT_TIMEOUT) {
            // Ended on its own: the process is going, and its end stopped the writer wherever
            // it was. What it may have held is left as it is.
            abandonState();
            return;
        }
        if (stopWhereIdle()) {
            finishOnThisThread();
            return;
        }
    }
}

// Stops the writer where it stands if that is outside every step of its work: before its
// first, between two passes or after its last. Suspended first, so that it cannot begin a
// step while it is looked at; GetThreadContext returns once the suspension has taken hold.
bool LogerManager::stopWhereIdle()
{
    if (SuspendThread(handle) == static_cast<DWORD>(-1))
        return false;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(handle, &context);
    if (writerPhase.load() == PhaseWorking) {
        ResumeThread(handle);
        return false;
    }
    TerminateThread(handle, 0);
    return true;
}

// The rest of a writer that was stopped between its steps, done on the calling thread.
void LogerManager::finishOnThisThread()
{
    int32_t pending[LOGGER_MAX] = {};
    writePass(pending);
    flushPass(pending);
    closeEnabledLoggers();
    writerExists = false;
}

void LogerManager::parkWriter()
{
    SignalObjectAndWait(parkedEvent, neverEvent, INFINITE, FALSE);
}

void LogerManager::abandonState()
{
    for (LoggerState& logger : loggers)
        logger.file.abandon();
}

void LogerManager::releaseRecords()
{
    for (LogRecord* record : recordQueue)
        free(record);
    recordQueue.clear();
    for (size_t next = writerNext; next < writerCache.size(); ++next)
        free(writerCache[next]);
    writerCache.clear();
    writerNext = 0;
    for (LogRecord* record : freePool)
        free(record);
    freePool.clear();
    queueSize = 0;
    poolSize = 0;
}

// The writer's own lines go to this service, which in the system is the one of instance().
void LogerManager::queueStartupLines()
{
    auto line = [this](auto write) {
        if (!wouldAccept(0, LOG_ALARM))
            return;
        LogRecord* record = newRecord(0, LOG_ALARM);
        if (record) {
            LogStream stream(record->content + record->contentLength, LOG_CONTENT_MAX - record->contentLength);
            write(stream);
            record->contentLength += stream.length();
        }
        submitRecord(record, __FILE__, __LINE__);
    };
    line([](LogStream& s) { s << "-----------------  logbook thread started!   ----------------------------"; });
    const int32_t last = currentLastId();
    for (int32_t id = 0; id <= last; ++id) {
        const LoggerState& logger = loggers[id];
        if (!logger.enable)
            continue;
        line([&](LogStream& s) {
            s << "logger id=" << id << " key=" << logger.key << " name=" << logger.name << " path=" << logger.path
              << " level=" << logger.level.load() << " display=" << logger.display;
        });
    }
}

// A system function's first call may have to take the loader lock for some lazy set-up of its
// own (under Wine, PathIsDirectoryA and localtime do). An unload holds that lock while it waits
// for the writer's final pass, so the writer makes those first calls before it signals its
// start: the thread that released it waits for that signal.
void LogerManager::touchSystemFunctions()
{
    PathIsDirectoryA(".");
    struct tm today = LocalTime(SystemSeconds());
    MidnightOf(today);
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
    char text[16];
    snprintf(text, sizeof text, "%d", 0);
}

void LogerManager::run()
{
    writerThreadId = GetCurrentThreadId();
    writerPhase = PhaseWorking;
    touchSystemFunctions();
    queueStartupLines();
    startSignal.post();

    int32_t pending[LOGGER_MAX] = {};
    int64_t lastReloadCheck = SystemSeconds();
    for (;;) {
        writePass(pending);
        flushPass(pending);
        writerPhase = PhaseResting;
        Sleep(kWriterPauseMs);
        writerPhase = PhaseWorking;
        if (!running && queueSize.load(std::memory_order_relaxed) == 0)
            break;
        const int32_t interval = reloadInterval;
        if (interval != 0 && SystemSeconds() - lastReloadCheck > interval) {
            reloadConfigFile();
            lastReloadCheck = SystemSeconds();
        }
    }
    closeEnabledLoggers();
    writerPhase = PhaseLeaving;
    if (parkRequested)
        parkWriter();
}

void LogerManager::writePass(int32_t* pending)
{
    // Finished records go back to the pool a batch at a time: one hold of its lock per batch,
    // which the producers share, instead of one per line.
    LogRecord* done[kRecycleBatch];
    size_t doneCount = 0;
    auto recycle = [&](LogRecord* finished) {
        done[doneCount++] = finished;
        if (doneCount == kRecycleBatch) {
            recycleRecords(done, doneCount);
            doneCount = 0;
        }
    };
    // Only this thread changes the counters: a plain store publishes them.
    auto bump = [](std::atomic<uint64_t>& counter, uint64_t by) {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    };

    LogRecord* record = nullptr;
    while (takeRecord(record)) {
        if (record->id < 0 || record->id > currentLastId()) {
            recycle(record);
            continue;
        }
        LoggerState& logger = loggers[record->id];
        // Both ways into the queue (submitRecord, queueAttributeChange) bound the length.
        const int32_t length = record->contentLength;
        if (record->type != 0) {
            applyAttributeChange(record->id, record->type, record->value, std::string(record->content, length));
            logger.file.close();
            recycle(record);
            continue;
        }
        bump(takenCount, 1);
        if (!logger.enable || record->level < logger.level) {
            recycle(record);
            continue;
        }
        if (logger.display)
            printToConsole(record->content, record->level);
        if (logger.outfile) {
            if (!openLogger(record)) {
                recycle(record);
                continue;
            }
            logger.file.write(record->content, static_cast<size_t>(length));
            logger.fileBytes += static_cast<uint32_t>(length);
            ++pending[record->id];
        }
        bump(writtenCount, 1);
        bump(writtenBytes, static_cast<uint64_t>(length));
        recycle(record);
    }
    recycleRecords(done, doneCount);
}

void LogerManager::flushPass(int32_t* pending)
{
    const int32_t last = currentLastId();
    for (int32_t id = 0; id <= last; ++id) {
        LoggerState& logger = loggers[id];
        if (logger.enable && pending[id] > 0) {
            logger.file.flush();
            pending[id] = 0;
        } else if (!logger.enable && logger.file.isOpen()) {
            logger.file.close();
        }
    }
}

void LogerManager::closeEnabledLoggers()
{
    const int32_t last = currentLastId();
    for (int32_t id = 0; id <= last; ++id) {
        if (loggers[id].enable) {
            loggers[id].enable = false;
            closeLogger(id);
        }
    }
}

void LogerManager::printToConsole(const char* text, int32_t level)
{
    if (!text)
        return;
    if (level < LOG_INFO || level > LOG_FATAL) {
        printf("%s", text);
        return;
    }
    AutoLock hold(consoleLock);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info))
        return;
    SetConsoleTextAttribute(out, kLevelColours[level]);
    printf("%s", text);
    // The colour belongs to this text only: out before the colour goes back.
    fflush(stdout);
    SetConsoleTextAttribute(out, info.wAttributes);
}

}  // namespace logbook
}  // namespace quillet
