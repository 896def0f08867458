// The service object, its start and stop, and the writer thread.
#include "LogerManager.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "LoaderLock.h"
#include "ProcessExit.h"
#include "SystemClock.h"

namespace quillet {
namespace logbook {

namespace {

constexpr int32_t kStartWaitMs = 3000;
constexpr DWORD kWriterPauseMs = 50;
constexpr size_t kRecycleBatch = 64;
// How often an unload that waits for the writer's park looks where the writer is, and how
// long in all it waits for a writer inside a step before it ends it there: the longest an
// unload can take.
constexpr DWORD kLookMs = 1000;
constexpr ULONGLONG kUnloadBoundMs = 5000;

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

// At the process's end the system has ended the writer already, wherever it was; elsewhere
// the service stops as stop does (see the writer's states in the header).
LogerManager::~LogerManager()
{
    const bool processEnding = ProcessEnding();
    if (processEnding)
        endAtProcessExit();
    else
        stop();
    // Memory goes with an ending process; and a writer ended inside a step may have died in
    // the heap.
    if (!processEnding && !writerEndedInStep) {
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

LogerManager::Launch LogerManager::launchWriter(bool holdBack)
{
    AutoLock hold(lifeLock);
    if (running || writerState != WriterNone)
        return LaunchRefused;
    parkRequested = false;
    writerEndedInStep = false;
    writerThreadId = 0;
    running = true;
    if (holdBack) {
        writerState.store(WriterHeldBack, std::memory_order_release);
        return Launched;
    }
    if (!makeWriterThread()) {
        running = false;
        return LaunchFailed;
    }
    return Launched;
}

// Under lifeLock. A writer is made only with every object its start and its end rely on: the
// start semaphore, made anew for it, and the park events, which outlive it for a later start.
bool LogerManager::makeWriterThread()
{
    if (!startSignal.create(0))
        return false;
    if (!parkedEvent)
        parkedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!neverEvent)
        neverEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!parkedEvent || !neverEvent || !ResetEvent(parkedEvent))
        return false;
    writerState = WriterStarting;
    if (ThreadHelper::start())
        return true;
    writerState = WriterNone;
    return false;
}

// Makes the writer that start held back. One that cannot be made leaves the service refusing
// lines, as a start that could not make it does, and what is queued to the stop.
void LogerManager::makeHeldBackWriter()
{
    if (writerState.load(std::memory_order_acquire) != WriterHeldBack || !running || OwnsLoaderLock())
        return;
    {
        AutoLock hold(lifeLock);
        if (writerState != WriterHeldBack || !running)
            return;
        writerState = WriterNone;
        if (!makeWriterThread()) {
            writerState = WriterHeldBack;
            running = false;
            return;
        }
    }
    // Usually the writer runs once this returns. Where it starts later (its start waits for
    // the loader lock), an unload that comes first ends it while it is still Starting.
    startSignal.wait(kStartWaitMs);
}

bool LogerManager::stop()
{
    const bool inNotification = OwnsLoaderLock();
    AutoLock hold(lifeLock);
    if (!running) {
        if (writerState == WriterHeldBack) {
            writeRestOnThisThread();
            writerState = WriterNone;
        }
        return false;
    }
    printToConsole("logbook stopping \r\n", LOG_FATAL);
    // Asked before running is cleared: a writer that finds running cleared during an unload
    // finds this too and parks. Ending instead, its thread would wait for the loader lock
    // that the unload holds, and the unload for it.
    parkRequested = inNotification;
    running = false;
    endWriter(inNotification);
    writerThreadId = 0;
    if (writerEndedInStep)
        return true;  // the pool may have been in the writer's hands
    AutoLock pool(poolLock);
    for (LogRecord* record : freePool)
        free(record);
    freePool.clear();
    poolSize = 0;
    return true;
}

// Ends the writer thread after running was cleared; every line queued so far is written.
void LogerManager::endWriter(bool inNotification)
{
    const int state = writerState.load();
    if (state == WriterNone)
        return;
    if (state == WriterHeldBack)
        writeRestOnThisThread();
    else if (inNotification)
        endWriterInUnload();
    else
        ThreadHelper::wait();
    writerState = WriterNone;
}

// Inside the unload notification: the writer parks once its final pass is done and is ended
// in its park, holding nothing. Where it does not park, see the states in the header.
void LogerManager::endWriterInUnload()
{
    const ULONGLONG begun = GetTickCount64();
    const HANDLE waits[2] = {parkedEvent, handle};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kLookMs);
        if (woke == WAIT_OBJECT_0) {
            TerminateThread(handle, 0);
            return;
        }
        if (woke == WAIT_OBJECT_0 + 1) {
            // Ended by someone else: what it left is handled as at the process's end.
            if (!abandonIfEndedInStep(writerState))
                writeRestOnThisThread();
            return;
        }
        if (woke != WAIT_TIMEOUT)
            Sleep(kLookMs);  // a wait that failed at once must not make this loop spin
        if (endWriterIfIdle() != WriterWorking) {
            writeRestOnThisThread();
            return;
        }
        if (GetTickCount64() - begun >= kUnloadBoundMs) {
            TerminateThread(handle, 0);
            abandonIfEndedInStep(WriterWorking);
            return;
        }
    }
}

// Ends the writer where it stands if it holds nothing there, and answers the state it was
// found in (Working when it could not be looked at). Suspended first, so that it cannot move
// on while it is looked at; GetThreadContext returns once the suspension has taken hold.
int LogerManager::endWriterIfIdle()
{
    if (SuspendThread(handle) == static_cast<DWORD>(-1))
        return WriterWorking;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(handle, &context);
    const int state = writerState.load();
    if (state == WriterWorking) {
        ResumeThread(handle);
        return state;
    }
    TerminateThread(handle, 0);
    return state;
}

// The system ended every other thread before this notification, the writer among them;
// unless it ended inside a step, the rest is written here.
void LogerManager::endAtProcessExit()
{
    running = false;
    const int state = writerState.exchange(WriterNone);
    if (!abandonIfEndedInStep(state) && state != WriterNone)
        writeRestIfLocksFree();
}

// A writer ended inside a step may have been in a file or a lock: its files are not touched
// again and its last pass is lost, as the files hold everything up to its last flush.
bool LogerManager::abandonIfEndedInStep(int state)
{
    writerEndedInStep = state == WriterWorking;
    if (writerEndedInStep)
        abandonFiles();
    return writerEndedInStep;
}

// A thread the process's end stopped may hold the queue's or the pool's lock: then the lines
// stay unwritten rather than wait. Held here, both are taken again by the pass, which nothing
// else runs beside any more.
void LogerManager::writeRestIfLocksFree()
{
    if (!queueLock.tryLock())
        return;
    if (poolLock.tryLock()) {
        writeRestOnThisThread();
        poolLock.unlock();
    }
    queueLock.unlock();
}

// The rest of the writer's work, done on the calling thread once the writer is gone.
void LogerManager::writeRestOnThisThread()
{
    int32_t pending[LOGGER_MAX] = {};
    writePass(pending);
    flushPass(pending);
    closeEnabledLoggers();
}

void LogerManager::park()
{
    SignalObjectAndWait(parkedEvent, neverEvent, INFINITE, FALSE);
}

void LogerManager::abandonFiles()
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
// for the writer's final pass, so the writer makes those first calls while it counts as
// Starting, holding nothing of the service's: an unload that comes meanwhile may end it there.
void LogerManager::makeFirstSystemCalls()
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
    makeFirstSystemCalls();
    writerState = WriterWorking;
    queueStartupLines();
    startSignal.post();

    int32_t pending[LOGGER_MAX] = {};
    int64_t lastReloadCheck = SystemSeconds();
    for (;;) {
        writePass(pending);
        flushPass(pending);
        writerState = WriterResting;
        Sleep(kWriterPauseMs);
        writerState = WriterWorking;
        if (!running && queueSize.load(std::memory_order_relaxed) == 0)
            break;
        const int32_t interval = reloadInterval;
        if (interval != 0 && SystemSeconds() - lastReloadCheck > interval) {
            reloadConfigFile();
            lastReloadCheck = SystemSeconds();
        }
    }
    closeEnabledLoggers();
    writerState = WriterLeaving;
    if (parkRequested)
        park();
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
    // At the process's end the writer may have died inside the console's or the runtime's lock.
    if (!text || ProcessEnding())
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
