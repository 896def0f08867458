// Handing out, stamping, accepting, queueing and taking back records.
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "LogerManager.h"
#include "SystemClock.h"
#include "SystemFormat.h"
#include "TextScan.h"

namespace quillet {
namespace logbook {

namespace {

// Upper mark for records kept for reuse; recycleRecords frees those beyond it.
constexpr size_t kPoolMax = 200;
// Up to this many queued records, callers are not slowed down at all.
constexpr size_t kCalmQueue = 20000;
constexpr size_t kPrefetchAhead = 4;
constexpr size_t kLinesAhead = 4;

const char* const kLevelNames[] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO ", "LOG_WARN ",
                                   "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
// INFO and WARN count 8, so the padding blank in their names is not copied. The order of both
// tables must follow the level values, which serve as the index.
const size_t kLevelNameLengths[] = {9, 9, 8, 8, 9, 9, 9};

bool IsLevel(int32_t level)
{
    return level >= LOG_TRACE && level <= LOG_FATAL;
}

}  // namespace

// Continues the text where contentLength stands, so several calls build up one line.
void appendFormat(LogRecord* record, const char* format, ...)
{
    if (!record || !format)
        return;
    const int32_t length = record->contentLength;
    // After a cut contentLength equals LOG_CONTENT_MAX, so further calls for the same record stop
    // here.
    if (length < 0 || length >= LOG_CONTENT_MAX)
        return;
    const size_t room = static_cast<size_t>(LOG_CONTENT_MAX - length);
    va_list args;
    va_start(args, format);
    int written = FormatBounded(record->content + length, room, format, args);
    va_end(args);
    // A cut counts the whole room, its NUL included; submitRecord shortens the line.
    record->contentLength = length + (written < 0 ? static_cast<int32_t>(room) : written);
}

// Gives the calling thread its own cached day, made on first use, so no lock is needed to read it.
// Null means no slot or no memory, and newRecord then falls back on a local one.
LogerManager::DayCache* LogerManager::threadDayCache()
{
    if (dayCacheSlot == TLS_OUT_OF_INDEXES)
        return nullptr;
    DayCache* cache = static_cast<DayCache*>(TlsGetValue(dayCacheSlot));
    if (cache)
        return cache;
    // Zeroed memory puts midnight at 0, so the first record with a present-day time finds the day
    // stale and fills it in.
    cache = static_cast<DayCache*>(calloc(1, sizeof(DayCache)));
    if (!cache)
        return nullptr;
    if (!TlsSetValue(dayCacheSlot, cache)) {
        free(cache);
        return nullptr;
    }
    // Pushes the cache onto a shared list without a lock. A failed exchange writes the current
    // head into cache->next, so the loop needs no body; release makes that link visible along with
    // the new head.
    cache->next = dayCaches.load(std::memory_order_relaxed);
    while (!dayCaches.compare_exchange_weak(cache->next, cache, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    return cache;
}

// Takes a record from the pool or the heap, stamps it and writes the line's header into content.
// The caller then owns it until submitRecord or recycleRecord takes it back. Null means out of
// memory.
LogRecord* LogerManager::newRecord(int32_t id, int32_t level)
{
    // Callers log GetLastError() in the same statement, after this call.
    const DWORD lastError = GetLastError();

    LogRecord* record = nullptr;
    // The size is only a hint that spares the lock when the pool looks empty; the pool is checked
    // again under the lock.
    if (poolSize.load(std::memory_order_relaxed) != 0) {
        AutoLock hold(poolLock);
        if (!freePool.empty()) {
            record = freePool.back();
            freePool.pop_back();
            poolSize.store(freePool.size(), std::memory_order_relaxed);
        }
    }
    if (!record) {
        record = static_cast<LogRecord*>(malloc(sizeof(LogRecord)));
        if (!record) {
            SetLastError(lastError);
            return nullptr;
        }
        // Only the fields ahead of content are cleared, as the text is always bounded by
        // contentLength.
        memset(record, 0, offsetof(LogRecord, content));
    }
    // A pooled record was last read by the writer thread, on another core: its first lines,
    // which a usual line fills, are asked for now and arrive while the clock is read.
    for (size_t line = 0; line < kLinesAhead; ++line)
        __builtin_prefetch(reinterpret_cast<const char*>(record) + 64 * line, 1);
    const uint64_t now = SystemMilliseconds();

    record->id = id;
    record->level = level;
    record->type = 0;
    record->value = 0;
    record->threadId = 0;
    record->contentLength = 0;
    record->seconds = static_cast<int64_t>(now / 1000);
    record->milliseconds = static_cast<uint32_t>(now % 1000);
    record->threadId = GetCurrentThreadId();

    DayCache scratch = {};
    DayCache* day = threadDayCache();
    if (!day)
        day = &scratch;
    // The local-time conversion runs only when the second falls outside the cached day; otherwise
    // the time of day is a plain subtraction.
    if (!(day->midnight <= record->seconds && record->seconds < day->midnight + 86400)) {
        day->date = LocalTime(record->seconds);
        day->midnight = MidnightOf(day->date);
    }
    // Seconds since local midnight: 45296 gives 12 hours, 34 minutes and 56 seconds, written as
    // "12:34:56".
    const int64_t d = record->seconds - day->midnight;

    LogStream header(record->content, LOG_CONTENT_MAX);
    header.writeULongLong(day->date.tm_year + 1900, 4, 10);
    header.writeChar('-');
    header.writeULongLong(day->date.tm_mon + 1, 2, 10);
    header.writeChar('-');
    header.writeULongLong(day->date.tm_mday, 2, 10);
    header.writeChar(' ');
    header.writeULongLong(d / 3600, 2, 10);
    header.writeChar(':');
    header.writeULongLong((d % 3600) / 60, 2, 10);
    header.writeChar(':');
    header.writeULongLong(d % 60, 2, 10);
    header.writeChar('.');
    header.writeULongLong(record->milliseconds, 3, 10);
    header.writeChar(' ');
    header.writeChar('[');
    header.writeULongLong(record->threadId, 4, 10);
    header.writeChar(']');
    header.writeChar(' ');
    // An unknown level leaves the field out, since it would index past the tables.
    if (IsLevel(level))
        header.writeString(kLevelNames[level], kLevelNameLengths[level]);
    header.writeChar(' ');
    record->contentLength = header.length();

    SetLastError(lastError);
    return record;
}

// Tells a caller beforehand whether a line would be taken, and slows it down when the writer falls
// behind. The queue's length never causes a refusal, only a delay.
bool LogerManager::wouldAccept(int32_t id, int32_t level)
{
    if (id < 0 || id > currentLastId() || !running.load(std::memory_order_acquire) ||
        !loggers[id].enable.load(std::memory_order_relaxed))
        return false;
    // The level names a header field, so only the seven levels are taken.
    if (!IsLevel(level) || level < loggers[id].level.load(std::memory_order_relaxed))
        return false;

    size_t queued = queueSize.load(std::memory_order_relaxed);
    if (queued <= kCalmQueue)
        return true;
    // Serves both as the chance in percent of a pause and as its length in milliseconds: 30000
    // queued gives 50, and 40000 or more gives 100.
    size_t rate = (queued - kCalmQueue) * 100 / kCalmQueue;
    if (rate > 100)
        rate = 100;
    const DWORD lastError = GetLastError();
    const bool slowDown = static_cast<size_t>(rand() % 100) < rate;
    SetLastError(lastError);
    if (!slowDown)
        return true;
    // Under heavy load the length is read again under the lock, so a queue the writer has just
    // taken costs no pause.
    if (rate > 50) {
        AutoLock hold(queueLock);
        queued = recordQueue.size();
    }
    if (queued > kCalmQueue)
        Sleep(static_cast<DWORD>(rate));
    return true;
}

// Takes over the record whatever the outcome: it is queued, or recycled when false is returned, so
// the caller must not touch it afterwards. The checks are made again because the settings may have
// changed since wouldAccept.
bool LogerManager::submitRecord(LogRecord* record, const char* file, int32_t line)
{
    if (!record)
        return false;
    const int32_t id = record->id;
    if (id < 0 || id > currentLastId() || !running.load(std::memory_order_acquire) ||
        !loggers[id].enable.load(std::memory_order_relaxed) ||
        record->level < loggers[id].level.load(std::memory_order_relaxed)) {
        recycleRecord(record);
        return false;
    }
    if (record->contentLength < 0)
        record->contentLength = 0;
    if (record->contentLength > LOG_CONTENT_MAX)
        record->contentLength = LOG_CONTENT_MAX;

    // Appends the place of the call, such as " main.cpp:42", in the room that is left.
    if (file && loggers[id].fileline.load(std::memory_order_relaxed)) {
        LogStream suffix(record->content + record->contentLength, LOG_CONTENT_MAX - record->contentLength);
        suffix.writeChar(' ');
        const char* end = file;
        const char* base = BaseNameOf(file, end);
        suffix.writeString(base, static_cast<size_t>(end - base));
        suffix.writeChar(':');
        suffix.writeLongLong(line, 0, 10);
        record->contentLength += suffix.length();
    }
    // Keeps three bytes for CR, LF and NUL, at the cost of the end of a long line. A full record
    // ends with length LOG_CONTENT_MAX - 1 and its NUL in the last byte, which the length does not
    // count.
    if (record->contentLength + 3 > LOG_CONTENT_MAX)
        record->contentLength = LOG_CONTENT_MAX - 3;
    record->content[record->contentLength] = '\r';
    record->content[record->contentLength + 1] = '\n';
    record->content[record->contentLength + 2] = '\0';
    record->contentLength += 2;

    pushRecord(record, true);
    return true;
}

void LogerManager::pushRecord(LogRecord* record, bool countAsLine)
{
    makeHeldBackWriter();
    AutoLock hold(queueLock);
    recordQueue.push_back(record);
    queueSize.store(recordQueue.size(), std::memory_order_relaxed);
    // Changed under the queue's lock only: no locked add needed.
    if (countAsLine)
        queuedCount.store(queuedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void LogerManager::recycleRecord(LogRecord* record)
{
    if (record)
        recycleRecords(&record, 1);
}

void LogerManager::recycleRecords(LogRecord* const* records, size_t count)
{
    size_t kept = 0;
    const size_t pooled = poolSize.load(std::memory_order_relaxed);
    if (count != 0 && pooled < kPoolMax) {
        // With 195 pooled and 10 coming back, 5 are kept and 5 freed. The size is read ahead of
        // the lock, so the limit is approximate when several threads recycle at once.
        kept = count < kPoolMax - pooled ? count : kPoolMax - pooled;
        AutoLock hold(poolLock);
        freePool.insert(freePool.end(), records, records + kept);
        poolSize.store(freePool.size(), std::memory_order_relaxed);
    }
    for (size_t i = kept; i < count; ++i)
        free(records[i]);
}

// Hands out records in the order they were queued. writerCache and writerNext have no lock, so
// only one thread may call this; the caller owns the record it gets.
bool LogerManager::takeRecord(LogRecord*& out)
{
    if (writerNext == writerCache.size()) {
        writerCache.clear();
        writerNext = 0;
        if (queueSize.load(std::memory_order_relaxed) != 0) {
            AutoLock hold(queueLock);
            if (recordQueue.empty())
                return false;
            // Takes the whole queue in one exchange, so the lock is held briefly and once per
            // batch instead of once per record. The cache was cleared above because it becomes the
            // new queue.
            writerCache.swap(recordQueue);
            queueSize.store(0, std::memory_order_relaxed);
        }
    }
    if (writerNext == writerCache.size())
        return false;
    // The records ahead were written on other cores: asked for now, they are here when needed.
    if (writerNext + kPrefetchAhead < writerCache.size()) {
        const char* ahead = reinterpret_cast<const char*>(writerCache[writerNext + kPrefetchAhead]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
        __builtin_prefetch(ahead + 128);
    }
    out = writerCache[writerNext++];
    return true;
}

}  // namespace logbook
}  // namespace quillet
