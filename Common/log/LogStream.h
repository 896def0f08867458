// A text writer over a caller's fixed buffer: never writes past it and never adds a NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet {
namespace logbook {

class LogStream {
public:
    LogStream(char* buffer, int32_t length);

    int32_t length() const { return static_cast<int32_t>(cursor - begin); }

    // Only while more than one byte is free.
    void writeChar(char c);
    // As much as fits.
    void writeString(const char* text, size_t length);
    void writeCString(const char* text);
    // Only while more than 64 bytes are free; width 0 to 64, base 2 to 16.
    void writeULongLong(unsigned long long value, int32_t width, int32_t base);
    void writeLongLong(long long value, int32_t width, int32_t base);

    LogStream& operator<<(const char* text);
    LogStream& operator<<(const std::string& text);
    LogStream& operator<<(int32_t value);
    LogStream& operator<<(bool value);

private:
    char* begin;
    char* end;
    char* cursor;
};

}  // namespace logbook
}  // namespace quillet
