// A text writer over a caller's fixed buffer: never writes past it and never adds a NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
            cursor = putDecimal(cursor, value, width);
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
    static const char decimalPairs[];

    // The digits of value, zero-padded to width (at most 64 characters in all), from out on.
    static char* putDecimal(char* out, unsigned long long value, int32_t width)
    {
        int digits = 1;
        for (unsigned long long bound = 10; digits < 20 && value >= bound; bound *= 10)
            ++digits;
        if (width > kNumberRoom)
            width = kNumberRoom;
        while (width > digits) {
            *out++ = '0';
            --width;
        }
        char* last = out + digits;
        char* at = last;
        while (value >= 100) {
            const unsigned pair = static_cast<unsigned>(value % 100) * 2;
            value /= 100;
            at -= 2;
            at[0] = decimalPairs[pair];
            at[1] = decimalPairs[pair + 1];
        }
        if (value >= 10) {
            at -= 2;
            at[0] = decimalPairs[value * 2];
            at[1] = decimalPairs[value * 2 + 1];
        } else {
            *--at = static_cast<char>('0' + value);
        }
        return last;
    }
    // Any other base, into more than kNumberRoom free bytes.
    void writeNumber(unsigned long long value, int32_t width, int32_t base);

    char* begin;
    char* end;
    char* cursor;
};

}  // namespace logbook
}  // namespace quillet
