// The logging service: logger table, record queue and free pool, and one writer thread
// that shows, files and flushes the queued lines.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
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
    Launch launchWriter(bool held);
    void touchSystemFunctions();
    void queueStartupLines();
    void pushRecord(LogRecord* record, bool countAsLine);
    void releaseHeldWriter();
    bool changeNowOrQueue(int32_t id, int32_t type, int32_t value, const std::string& text);
    void writePass(int32_t* pendingWrites);
    void flushPass(int32_t* pendingWrites);
    void closeEnabledLoggers();
    void endWriter(bool inNotification);
    bool stopWhereIdle();
    void finishOnThisThread();
    void parkWriter();
    void abandonState();
    void releaseRecords();
    int32_t currentLastId() const { return lastId.load(std::memory_order_acquire); }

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
    LockHelper queueLock;
    std::deque<LogRecord*> recordQueue;
    std::atomic<uint64_t> queuedCount{0};
    LockHelper poolLock;
    std::vector<LogRecord*> freePool;
    LockHelper consoleLock;
    std::deque<LogRecord*> writerCache;
    std::atomic<uint64_t> takenCount{0};
    std::atomic<uint64_t> writtenCount{0};
    std::atomic<uint64_t> writtenBytes{0};

    // Sizes kept beside the containers, so they can be looked at without their locks.
    std::atomic<size_t> queueSize{0};
    std::atomic<size_t> poolSize{0};
    // Guards loggerIds and the claiming of ids, so two threads cannot claim one slot.
    LockHelper tableLock;
    // Held by start and stop, so that one cannot slip into the other's setting up.
    LockHelper lifeLock;

    // The writer thread's life; see endWriter for how it ends.
    enum WriterHold : int { WriterFree = 0, WriterHeld = 1, WriterReleased = 2 };
    std::atomic<int> writerHold{WriterFree};
    std::atomic<bool> writerExists{false};
    std::atomic<bool> parkRequested{false};
    // Where the writer is, for an unload that must not stop it while it may hold a lock that
    // the host shares (heap, runtime stdio) or one of the service's own.
    enum WriterPhase : int { PhaseStarting, PhaseWorking, PhaseResting, PhaseLeaving };
    std::atomic<int> writerPhase{PhaseStarting};
    std::atomic<DWORD> writerThreadId{0};
    HANDLE parkedEvent = nullptr;
    HANDLE neverEvent = nullptr;

    // Per-thread day cache: one TLS slot per service, blocks freed with the service.
    DWORD dayCacheSlot = TLS_OUT_OF_INDEXES;
    std::atomic<DayCache*> dayCaches{nullptr};
};

}  // namespace logbook
}  // namespace quillet
