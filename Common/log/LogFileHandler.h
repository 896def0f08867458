// Owner of one standard file stream, used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quillet {
namespace logbook {

class LogFileHandler {
public:
    LogFileHandler() : file(nullptr) {}
    ~LogFileHandler() { close(); }
    LogFileHandler(const LogFileHandler&) = delete;
    LogFileHandler& operator=(const LogFileHandler&) = delete;

    bool isOpen() const { return file != nullptr; }
    // Closes any open file first; answers the file's length, or -1.
    int32_t open(const char* path, const char* mode);
    void close();
    // A short write closes the file.
    void write(const char* data, size_t length);
    void flush();
    // From the current position to the end, in chunks of 512 bytes.
    std::string readContent();
    static bool removeFile(const char* path);

    // Forgets the stream without touching it, for a process that is ending while the
    // writer may have died inside it.
    void abandon() { file = nullptr; }

private:
    FILE* file;
};

}  // namespace logbook
}  // namespace quillet
