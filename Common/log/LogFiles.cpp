// Which file a logger writes: daily and size-limited files, month folders, the reserve purge.
#include "LogFiles.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <ctime>

#include "LogerManager.h"
#include "SystemClock.h"

namespace quillet {
namespace logbook {

namespace {

constexpr int64_t kDaySeconds = 86400;
// The reserve purge starts only once the history holds more files than this.
constexpr size_t kHistoryKept = 7;

// Names are composed to their full length: a long process, logger or folder name gives a
// long path, which then fails to open like any other bad path.
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// Formats twice: the first pass only measures, the second fills a string of that size. A failed or
// empty result gives an empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the second pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // vsnprintf also writes a NUL, so the string gets one extra character that is cut off
        // afterwards.
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

}  // namespace

bool isExistingDirectory(const std::string& path)
{
    return PathIsDirectoryA(path.c_str()) != FALSE;
}

void normalizeDirPath(std::string& path)
{
    if (path.empty())
        return;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.back() != '/')
        path += '/';
}

// Walks the slashes from left to right, since a folder can only be created inside an existing one:
// "a/b" is normalized to "a/b/" and yields "a", then "a/b". A leading slash gives an empty prefix,
// which is skipped. The first failure ends the walk and leaves the folders made so far.
bool makeDirectoryTree(const std::string& path)
{
    if (path.empty())
        return true;
    std::string normal = path;
    normalizeDirPath(normal);
    for (size_t slash = normal.find('/'); slash != std::string::npos; slash = normal.find('/', slash + 1)) {
        std::string prefix = normal.substr(0, slash);
        if (prefix.empty() || isExistingDirectory(prefix))
            continue;
        if (!CreateDirectoryA(prefix.c_str(), nullptr))
            return false;
    }
    return true;
}

// Decides whether the record goes to a file and makes sure the right file is open. True means
// st.file is open and ready for this record; a disabled logger, a low level or a failed open gives
// false.
bool LogerManager::openLogger(const LogRecord* record)
{
    if (!record || record->id < 0 || record->id > currentLastId()) {
        printToConsole("logbook: openLogger can not open, invalide logger id! \r\n", LOG_FATAL);
        return false;
    }
    LoggerState& st = loggers[record->id];
    if (!st.enable || !st.outfile || record->level < st.level)
        return false;

    // The day is judged by the record's own time, not the clock, so a queued record stamped before
    // dayStart also changes the file.
    const bool sameDay = record->seconds >= st.dayStart && record->seconds < st.dayStart + kDaySeconds;
    // In unsigned 32-bit arithmetic, as the size limit has always been computed.
    const bool overSize = st.fileBytes > static_cast<uint32_t>(st.limitsize * 1048576u);
    if (!sameDay || overSize) {
        // A full file moves on to the next number within the day, while another day starts again
        // at 000.
        st.fileIndex = sameDay ? st.fileIndex + 1 : 0;
        st.file.close();
    }
    if (st.file.isOpen())
        return true;

    st.fileOpenTime = record->seconds;
    st.fileBytes = 0;
    const struct tm opened = LocalTime(st.fileOpenTime);
    // MidnightOf gets a copy, so opened keeps the hour and minute needed for the file name.
    struct tm midnight = opened;
    st.dayStart = MidnightOf(midnight);

    std::string folder = st.path;
    if (st.monthdir)
        folder += Format("%04d_%02d/", opened.tm_year + 1900, opened.tm_mon + 1);
    if (!isExistingDirectory(folder))
        makeDirectoryTree(folder);
    const std::string full =
        folder + Format("%s_%s_%04d%02d%02d%02d%02d_%s_%03u.log", processName.c_str(), st.name.c_str(),
                        opened.tm_year + 1900, opened.tm_mon + 1, opened.tm_mday, opened.tm_hour, opened.tm_min,
                        processIdText.c_str(), st.fileIndex);

    // Append mode keeps what a file of the same name already holds, and its length then counts
    // towards the size limit.
    const int32_t length = st.file.open(full.c_str(), "ab");
    if (!st.file.isOpen() || length < 0) {
        st.file.close();
        printToConsole("!!!!!!!!!!!!!!!!!!!!!!!!!! \r\n", LOG_FATAL);
        printToConsole(Format("logbook: can not open log file %s. \r\n", full.c_str()).c_str(), LOG_FATAL);
        printToConsole("!!!!!!!!!!!!!!!!!!!!!!!!!! \r\n", LOG_FATAL);
        // Turns file output off, so later records leave at the check near the top instead of
        // failing and printing this again for each line.
        st.outfile = false;
        return false;
    }
    st.fileBytes = static_cast<uint32_t>(length);

    if (st.reserve > 0) {
        const int64_t now = SystemSeconds();
        // Oldest files sit at the front, so the loop stops at the first one opened within the last
        // reserve seconds. An entry leaves the history even if its file could not be removed.
        if (st.history.size() > kHistoryKept) {
            while (!st.history.empty() && st.history.front().first < now - st.reserve) {
                LogFileHandler::removeFile(st.history.front().second.c_str());
                st.history.pop_front();
            }
        }
        // Reopening the file listed last must not list it twice.
        if (st.history.empty() || st.history.back().second != full)
            st.history.emplace_back(now, full);
    }
    return true;
}

// True only if a file was really open and has been closed.
bool LogerManager::closeLogger(int32_t id)
{
    if (id < 0 || id > currentLastId()) {
        printToConsole("logbook: closeLogger can not close, invalide logger id! \r\n", LOG_FATAL);
        return false;
    }
    if (!loggers[id].file.isOpen())
        return false;
    loggers[id].file.close();
    return true;
}

}  // namespace logbook
}  // namespace quillet
