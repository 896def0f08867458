// The logging service: logger table, record queue and free pool, and one writer thread
// that shows, files and flushes the queued lines.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "LockHelper.h"
#include "LoggerState.h"
#include "SemHelper.h"
#include "ThreadHelper.h"
#include "logbook"

namespace quillet {
namespace logbook {

class LogerManager : public ThreadHelper, public ILogbookManager {
public:
    LogerManager();
    ~LogerManager() override;

    // ILogbookManager
    bool loadConfigFile(const char* path) override;
    bool loadConfigText(const char* text) override;
    int32_t CreateLogger(const char* key) override;
    bool start() override;
    bool stop() override;
    int32_t findLogger(const char* key) override;
    bool wouldAccept(int32_t id, int32_t level) override;
    bool submitRecord(LogRecord* record, const char* file, int32_t line) override;
    bool enableLogger(int32_t id, bool enable) override;
    bool setLoggerName(int32_t id, const char* name) override;
    bool setLoggerPath(int32_t id, const char* path) override;
    bool setLoggerLevel(int32_t id, int32_t level) override;
    bool setLoggerFileLine(int32_t id, bool on) override;
    bool setLoggerDisplay(int32_t id, bool on) override;
    bool setLoggerOutFile(int32_t id, bool on) override;
    bool setLoggerLimitsize(int32_t id, uint32_t sizeMiB) override;
    bool setLoggerMonthdir(int32_t id, bool on) override;
    bool setLoggerReserveTime(int32_t id, int64_t seconds) override;
    bool setConfigReloadInterval(int32_t seconds) override;
    bool reloadConfigFile() override;
    bool isLoggerEnabled(int32_t id) override;
    uint64_t totalWrittenRecords() override { return writtenCount.load(std::memory_order_relaxed); }
    uint64_t totalWrittenBytes() override { return writtenBytes.load(std::memory_order_relaxed); }
    uint64_t totalQueuedRecords() override { return queuedCount.load(std::memory_order_relaxed); }
    uint64_t totalTakenRecords() override { return takenCount.load(std::memory_order_relaxed); }
    uint32_t countEnabledLoggers() override;
    LogRecord* newRecord(int32_t id, int32_t level) override;
    void recycleRecord(LogRecord* record) override;
    // recycleRecord of each, with one hold of the pool's lock.
    void recycleRecords(LogRecord* const* records, size_t count);

    // The writer thread and its helpers.
    void run() override;
    bool takeRecord(LogRecord*& out);
    void printToConsole(const char* text, int32_t level);
    static std::string formatProcessId();
    static std::string processBaseName();

    // Settings changes: made at once, or queued behind the lines before them.
    bool queueAttributeChange(int32_t id, int32_t type, int32_t value, const std::string& text);
    bool applyAttributeChange(int32_t id, int32_t type, int32_t value, const std::string& text);

    // Log files, on the writer thread only.
    bool openLogger(const LogRecord* record);
    bool closeLogger(int32_t id);

    // Configuration text.
    bool applyConfigText(const std::string& text, bool update);
    bool parseConfigText(const std::string& text, std::map<std::string, LoggerState>& templates);
    bool parseConfigTextLine(const std::string& line, int32_t number, std::string& section,
                             std::map<std::string, LoggerState>& templates);

    // Read-only view of one logger, for an id from 0 to LOGGER_MAX - 1.
    const LoggerState& loggerState(int32_t id) const { return loggers[id]; }
    const std::string& processIdentity() const { return processIdText; }
    const std::string& processFileName() const { return processName; }

private:
    // The local date of a thread's last record, so the header needs no calendar work per line.
    struct DayCache {
        struct tm date;
        int64_t midnight;
        DayCache* next;
    };
    DayCache* threadDayCache();
    enum Launch { LaunchRefused, LaunchFailed, Launched };
    Launch launchWriter(bool holdBack);
    bool makeWriterThread();
    void makeHeldBackWriter();
    void makeFirstSystemCalls();
    void queueStartupLines();
    void pushRecord(LogRecord* record, bool countAsLine);
    bool changeNowOrQueue(int32_t id, int32_t type, int32_t value, const std::string& text);
    void writePass(int32_t* pendingWrites);
    void flushPass(int32_t* pendingWrites);
    void closeEnabledLoggers();
    void endWriter(bool inNotification);
    void endWriterInUnload();
    int endWriterIfIdle();
    void endAtProcessExit();
    bool abandonIfEndedInStep(int state);
    void writeRestOnThisThread();
    void writeRestIfLocksFree();
    void park();
    void abandonFiles();
    void releaseRecords();
    int32_t currentLastId() const { return lastId.load(std::memory_order_acquire); }

    static constexpr DWORD kShortLockSpin = 4000;

    std::atomic<bool> running{false};
    SemHelper startSignal;
    std::atomic<int32_t> reloadInterval{0};
    std::atomic<uint32_t> configChecksum{0};
    std::string processIdText;
    std::string processName;
    std::string configFile;  // set once, then published by configFileSet
    std::atomic<bool> configFileSet{false};
    std::map<std::string, int32_t> loggerIds;
    std::atomic<int32_t> lastId{0};
    LoggerState loggers[LOGGER_MAX];
    // The queue's, the pool's and the writer's fields each begin a cache line of their own, so
    // that producers and the writer do not pass each other's lines back and forth. The sizes
    // are kept beside the containers, to be looked at without the locks.
    alignas(64) LockHelper queueLock{kShortLockSpin};
    // The queue and the writer's cache are swapped whole, so each keeps its capacity.
    std::vector<LogRecord*> recordQueue;
    std::atomic<size_t> queueSize{0};
    std::atomic<uint64_t> queuedCount{0};
    alignas(64) LockHelper poolLock{kShortLockSpin};
    std::vector<LogRecord*> freePool;
    std::atomic<size_t> poolSize{0};
    alignas(64) LockHelper consoleLock;
    std::vector<LogRecord*> writerCache;
    size_t writerNext = 0;  // the first record of writerCache not yet taken
    std::atomic<uint64_t> takenCount{0};
    std::atomic<uint64_t> writtenCount{0};
    std::atomic<uint64_t> writtenBytes{0};
    // Guards loggerIds and the claiming of ids, so two threads cannot claim one slot.
    LockHelper tableLock;
    // Held by start, stop, the making of a held-back writer and every settings change from
    // outside the writer, so that none of them slips into another's setting up.
    LockHelper lifeLock;

    // The writer thread's life, and what each way of stopping does with it.
    //
    //  state     | the writer holds                      | moved on by
    //  ----------+---------------------------------------+------------------------------------------
    //  None      | (no thread)                           | start: Starting, or HeldBack inside a load
    //  HeldBack  | (no thread: start came inside a load) | the first line queued outside a load makes
    //            |                                       | it: Starting. Where it cannot be made the
    //            |                                       | service refuses lines and stays here
    //  Starting  | nothing of ours; its first system     | the writer, once those calls are made:
    //            | calls may wait for the loader lock    | Working
    //  Working   | any of: the queue, pool or console    | the writer: Resting after each pass,
    //            | lock, a file, the heap, runtime stdio | Leaving after the last
    //  Resting   | nothing: its pause between passes     | the writer: Working
    //  Leaving   | nothing: files closed, queue empty    | the writer returns, or parks (sets the
    //            |                                       | park event and waits for ever in one call)
    //
    // stop from a thread: joins the writer. A HeldBack service has its queue written by stop.
    // FreeLibrary (stop inside the unload notification, where a thread can neither start nor
    //   end): the writer is asked to park and is ended once parked. Where the park does not come,
    //   the unload looks every kLookMs: a writer Starting, Resting or Leaving is ended where it
    //   stands and the rest is written on the unloading thread; a Working one is waited for, up
    //   to kUnloadBoundMs in all, then ended where it stands, its files and queue left as they
    //   are (writing them could wait on the lock it held).
    // Process exit (NoteDetach): the system has ended the writer already. Unless it ended
    //   Working, what is queued is written on the exiting thread where the queue and pool locks
    //   are free; nothing is printed and no lock is waited for.
    //
    // Rules: parkRequested is set before running clears, so a writer that sees running clear
    // sees it too; the writer leaves only with running clear and the queue empty; it is ended
    // only in a state where it holds nothing, but at the unload's bound.
    enum WriterState : int { WriterNone, WriterHeldBack, WriterStarting, WriterWorking, WriterResting, WriterLeaving };
    std::atomic<int> writerState{WriterNone};
    std::atomic<bool> parkRequested{false};
    // Set where the writer was ended inside a step: what it may have held is not touched again.
    bool writerEndedInStep = false;
    std::atomic<DWORD> writerThreadId{0};
    HANDLE parkedEvent = nullptr;
    HANDLE neverEvent = nullptr;

    // Per-thread day cache: one TLS slot per service, blocks freed with the service.
    DWORD dayCacheSlot = TLS_OUT_OF_INDEXES;
    std::atomic<DayCache*> dayCaches{nullptr};
};

}  // namespace logbook
}  // namespace quillet
