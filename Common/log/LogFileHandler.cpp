/*
 * Wraps one C stream for writing log files and reading configuration files; a failed open or a
 * short write leaves no stream behind, so isOpen tells whether it can still be used.
 */
#include "LogFileHandler.h"

namespace quillet {
namespace logbook {

int32_t LogFileHandler::open(const char* path, const char* mode)
{
    close();
    if (!path || !mode)
        return -1;
    file = fopen(path, mode);
    if (!file)
        return -1;
    // The length is found by seeking to the end and back, so reading starts where fopen left the
    // position.
    long position = ftell(file);
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, position < 0 ? 0 : position, SEEK_SET);
    return static_cast<int32_t>(length);
}

void LogFileHandler::close()
{
    if (file) {
        fclose(file);
        file = nullptr;
    }
}

void LogFileHandler::write(const char* data, size_t length)
{
    if (!file || length == 0)
        return;
    if (fwrite(data, 1, length, file) < length)
        close();
}

void LogFileHandler::flush()
{
    if (file)
        fflush(file);
}

std::string LogFileHandler::readContent()
{
    std::string content;
    if (!file)
        return content;
    char chunk[512];
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, file);
        content.append(chunk, n);
        // A short read means end of file or an error; both end the loop with what was read so far.
        if (n < sizeof chunk)
            break;
    }
    return content;
}

bool LogFileHandler::removeFile(const char* path)
{
    return path && remove(path) == 0;
}

}  // namespace logbook
}  // namespace quillet
