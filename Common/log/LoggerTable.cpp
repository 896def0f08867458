// The logger table: creating and finding loggers, and every settings change.
#include <cstring>

#include "LogConfig.h"
#include "LogerManager.h"

namespace quillet {
namespace logbook {

// Hands out slots of a fixed table by key and sends settings changes down one path. A logger's
// setters prepare their argument and call queueAttributeChange, which takes lifeLock unless the
// writer thread is calling. changeNowOrQueue then applies the change directly if the service is
// not running, or queues it as a record that writePass hands to applyAttributeChange. Enabling a
// logger and lowering its level skip that path and store at once. Id checks need no lock, because
// lastId is raised only after a slot is filled.
int32_t LogerManager::CreateLogger(const char* key)
{
    if (!key)
        return -1;
    std::string trimmed = key;
    trimConfigToken(trimmed, "");
    {
        AutoLock hold(tableLock);
        auto found = loggerIds.find(trimmed);
        // A key already in the table yields its existing id, so creating a logger twice is
        // harmless and leaves its settings alone.
        if (found != loggerIds.end())
            return found->second;
        // The constructor gives id 0 to "Main", so the first logger created here gets 1 and the
        // last possible id is LOGGER_MAX - 1.
        const int32_t id = lastId.load(std::memory_order_relaxed) + 1;
        if (id < LOGGER_MAX) {
            LoggerState& logger = loggers[id];
            logger.key = trimmed;
            logger.name = trimmed;
            logger.enable = true;
            loggerIds[trimmed] = id;
            // Published last: whoever sees the id sees the slot set up.
            lastId.store(id, std::memory_order_release);
            return id;
        }
    }
    printToConsole("logbook: CreateLogger can not create|writeover, because loggerid need < LOGGER_MAX! \r\n", LOG_FATAL);
    return -1;
}

int32_t LogerManager::findLogger(const char* key)
{
    if (!key)
        return -1;
    AutoLock hold(tableLock);
    auto found = loggerIds.find(key);
    return found == loggerIds.end() ? -1 : found->second;
}

bool LogerManager::enableLogger(int32_t id, bool enable)
{
    if (id < 0 || id > currentLastId())
        return false;
    if (enable) {
        loggers[id].enable = true;
        return true;
    }
    // Disabling goes through the queue because writePass drops lines of a disabled logger: done at
    // once, it would lose lines already queued.
    return queueAttributeChange(id, CHANGE_ENABLE, 0, std::string());
}

bool LogerManager::setLoggerName(int32_t id, const char* name)
{
    if (id < 0 || id > currentLastId() || !name || !*name)
        return false;
    return queueAttributeChange(id, CHANGE_NAME, 0, name);
}

bool LogerManager::setLoggerPath(int32_t id, const char* path)
{
    if (id < 0 || id > currentLastId() || !path || !*path)
        return false;
    std::string folder = path;
    // "logs" becomes "logs/", while a path ending in either separator stays as it is. back() is
    // valid because an empty path was refused above.
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '/';
    return queueAttributeChange(id, CHANGE_PATH, 0, folder);
}

bool LogerManager::setLoggerLevel(int32_t id, int32_t level)
{
    if (id < 0 || id > currentLastId())
        return false;
    // Lowering the level cannot make writePass drop a queued line, so it is stored at once.
    // Raising it could: going from 1 to 4 directly would discard a level 2 line still waiting, so
    // a raise is queued behind it.
    if (level <= loggers[id].level) {
        loggers[id].level = level;
        return true;
    }
    return queueAttributeChange(id, CHANGE_LEVEL, level, std::string());
}

bool LogerManager::setLoggerFileLine(int32_t id, bool on)
{
    // The id needs no check here, since queueAttributeChange refuses one out of range.
    return queueAttributeChange(id, CHANGE_FILELINE, on ? 1 : 0, std::string());
}

bool LogerManager::setLoggerDisplay(int32_t id, bool on)
{
    return queueAttributeChange(id, CHANGE_DISPLAY, on ? 1 : 0, std::string());
}

bool LogerManager::setLoggerOutFile(int32_t id, bool on)
{
    return queueAttributeChange(id, CHANGE_OUTFILE, on ? 1 : 0, std::string());
}

bool LogerManager::setLoggerLimitsize(int32_t id, uint32_t sizeMiB)
{
    // 0 stands for the largest limit. It travels as int32_t -1, and applyAttributeChange casts it
    // back to 4294967295.
    if (sizeMiB == 0)
        sizeMiB = 0xFFFFFFFFu;
    return queueAttributeChange(id, CHANGE_LIMITSIZE, static_cast<int32_t>(sizeMiB), std::string());
}

bool LogerManager::setLoggerMonthdir(int32_t id, bool on)
{
    return queueAttributeChange(id, CHANGE_MONTHDIR, on ? 1 : 0, std::string());
}

bool LogerManager::setLoggerReserveTime(int32_t id, int64_t seconds)
{
    return queueAttributeChange(id, CHANGE_RESERVE, static_cast<int32_t>(static_cast<uint32_t>(seconds)), std::string());
}

bool LogerManager::setConfigReloadInterval(int32_t seconds)
{
    reloadInterval = seconds;
    return true;
}

bool LogerManager::isLoggerEnabled(int32_t id)
{
    // The range test must come first: it keeps a bad id from indexing loggers.
    return id >= 0 && id <= currentLastId() && loggers[id].enable;
}

uint32_t LogerManager::countEnabledLoggers()
{
    uint32_t count = 0;
    const int32_t last = currentLastId();
    for (int32_t id = 0; id <= last; ++id)
        if (loggers[id].enable)
            ++count;
    return count;
}

bool LogerManager::queueAttributeChange(int32_t id, int32_t type, int32_t value, const std::string& text)
{
    if (id < 0 || id > currentLastId())
        return false;
    // Keeps the copy into the record's content in changeNowOrQueue below LOG_CONTENT_MAX.
    if (text.size() >= static_cast<size_t>(LOG_CONTENT_MAX))
        return false;
    // A change made while stop runs would be queued behind the writer's last look at the
    // queue, or made at once under the writer's feet: it waits for the stop, which holds
    // lifeLock to its end. The writer itself (a reloaded configuration) never waits here,
    // since stop waits for it.
    if (writerThreadId.load(std::memory_order_relaxed) == GetCurrentThreadId())
        return changeNowOrQueue(id, type, value, text);
    AutoLock hold(lifeLock);
    return changeNowOrQueue(id, type, value, text);
}

// While the writer runs a change travels in the queue, so the lines queued before it are
// still handled under the old settings; otherwise it is made at once.
bool LogerManager::changeNowOrQueue(int32_t id, int32_t type, int32_t value, const std::string& text)
{
    if (!running)
        return applyAttributeChange(id, type, value, text);

    LogRecord* record = newRecord(id, LOG_DEBUG);
    if (!record)
        return false;
    record->id = id;
    // A nonzero type is what makes writePass treat the record as a change and not as a line to
    // write.
    record->type = type;
    record->value = value;
    // Copied to the start of content, not appended after contentLength as a line's text is,
    // because writePass takes the whole content as the new value.
    memcpy(record->content, text.data(), text.size());
    record->contentLength = static_cast<int32_t>(text.size());
    pushRecord(record, false);
    return true;
}

bool LogerManager::applyAttributeChange(int32_t id, int32_t type, int32_t value, const std::string& text)
{
    if (id < 0 || id > currentLastId())
        return false;
    LoggerState& logger = loggers[id];
    switch (type) {
    case CHANGE_ENABLE: logger.enable = value != 0; break;
    case CHANGE_NAME: logger.name = text; break;
    case CHANGE_PATH: logger.path = text; break;
    case CHANGE_LEVEL: logger.level = value; break;
    case CHANGE_FILELINE: logger.fileline = value != 0; break;
    case CHANGE_DISPLAY: logger.display = value != 0; break;
    case CHANGE_OUTFILE: logger.outfile = value != 0; break;
    case CHANGE_LIMITSIZE: logger.limitsize = static_cast<uint32_t>(value); break;
    case CHANGE_MONTHDIR: logger.monthdir = value != 0; break;
    // A negative time, such as -1, becomes 0, which keeps every file.
    case CHANGE_RESERVE: logger.reserve = value < 0 ? 0 : value; break;
    default: break;
    }
    return true;
}

}  // namespace logbook
}  // namespace quillet
