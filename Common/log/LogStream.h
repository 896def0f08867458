// A text writer over a caller's fixed buffer: never writes past it and never adds a NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "DecimalDigits.h"

namespace quillet {
namespace logbook {

class LogStream {
public:
    LogStream(char* buffer, int32_t length)
        : begin(buffer), end(buffer + (length > 0 ? length : 0)), cursor(buffer)
    {
    }

    int32_t length() const { return static_cast<int32_t>(cursor - begin); }

    // Only while more than one byte is free.
    void writeChar(char c)
    {
        if (end - cursor > 1)
            *cursor++ = c;
    }
    // As much as fits.
    void writeString(const char* text, size_t length)
    {
        const size_t room = static_cast<size_t>(end - cursor);
        const size_t n = length < room ? length : room;
        if (n == 0 || !text)
            return;
        memcpy(cursor, text, n);
        cursor += n;
    }
    void writeCString(const char* text)
    {
        if (text)
            writeString(text, strlen(text));
    }
    // Only while more than 64 bytes are free; width 0 to 64, base 2 to 16.
    void writeULongLong(unsigned long long value, int32_t width, int32_t base)
    {
        if (end - cursor <= kNumberRoom)
            return;
        // Decimal is every header's and suffix's case: written in place, without the scratch.
        if (base == 10)
            cursor = PutDecimal(cursor, value, width < kNumberRoom ? width : kNumberRoom);
        else
            writeNumber(value, width, base);
    }
    void writeLongLong(long long value, int32_t width, int32_t base)
    {
        unsigned long long magnitude = static_cast<unsigned long long>(value);
        if (value < 0) {
            writeChar('-');
            magnitude = 0 - magnitude;
        }
        writeULongLong(magnitude, width, base);
    }

    LogStream& operator<<(const char* text);
    LogStream& operator<<(const std::string& text);
    LogStream& operator<<(int32_t value);
    LogStream& operator<<(bool value);

private:
    static constexpr int kNumberRoom = 64;

    // Any other base, into more than kNumberRoom free bytes.
    void writeNumber(unsigned long long value, int32_t width, int32_t base);

    char* begin;
    char* end;
    char* cursor;
};

}  // namespace logbook
}  // namespace quillet
