#include "SystemFormat.h"

#include <climits>
#include <cstring>

#include "DecimalDigits.h"
#include "RuntimeFormat.h"
#include "TextScan.h"

namespace quillet {
namespace logbook {

namespace {

constexpr int kNotPlain = INT_MIN;

// Output of at most `limit` characters; a piece that does not fit is cut there.
class PlainOutput {
public:
    PlainOutput(char* buffer, size_t limit) : at(buffer), stop(buffer + limit), start(buffer) {}

    bool cut() const { return overflow; }
    int written() const { return static_cast<int>(at - start); }

    void put(const char* text, size_t length)
    {
        const size_t room = static_cast<size_t>(stop - at);
        if (length > room) {
            length = room;
            overflow = true;
        }
        memcpy(at, text, length);
        at += length;
    }

    // False for a character outside ASCII, the one place where the code page matters.
    bool putWide(const wchar_t* text)
    {
        for (; *text; ++text) {
            if (*text >= 0x80)
                return false;
            if (at == stop) {
                overflow = true;
                return true;
            }
            *at++ = static_cast<char>(*text);
        }
        return true;
    }

    void putInt(int value)
    {
        char text[21];  // a sign and the writer's room for any digits
        char* last = text;
        unsigned magnitude = static_cast<unsigned>(value);
        if (value < 0) {
            *last++ = '-';
            magnitude = 0u - magnitude;
        }
        last = PutDecimal(last, magnitude, 0);
        put(text, static_cast<size_t>(last - text));
    }

private:
    char* at;
    char* const stop;
    char* const start;
    bool overflow = false;
};

// The conversions of the system's own lines (%d, %s, %ws, %S and %%), written as the runtime's
// formatter writes them, without its per-call set-up. Anything else, a null text or a wide
// character outside ASCII gives kNotPlain, and the runtime formats the whole message.
int FormatPlain(char* buffer, size_t limit, const char* format, va_list args)
{
    PlainOutput out(buffer, limit);
    const char* f = format;
    while (*f && !out.cut()) {
        if (*f != '%') {
            const size_t run = SpanBefore(f, '%');
            out.put(f, run);
            f += run;
            continue;
        }
        switch (f[1]) {
        case '%':
            out.put("%", 1);
            f += 2;
            break;
        case 'd':
            out.putInt(va_arg(args, int));
            f += 2;
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text)
                return kNotPlain;
            out.put(text, SpanBefore(text, '\0'));
            f += 2;
            break;
        }
        case 'w':
            if (f[2] != 's')
                return kNotPlain;
            ++f;
            [[fallthrough]];
        case 'S': {
            const wchar_t* text = va_arg(args, const wchar_t*);
            if (!text || !out.putWide(text))
                return kNotPlain;
            f += 2;
            break;
        }
        default:
            return kNotPlain;
        }
    }
    return out.cut() ? -1 : out.written();
}

}  // namespace

int FormatBounded(char* buffer, size_t room, const char* format, va_list args)
{
    if (!buffer || room == 0)
        return -1;
    buffer[room - 1] = '\0';
    if (!format) {
        buffer[0] = '\0';
        return 0;
    }
    va_list plainArgs;
    va_copy(plainArgs, args);
    int written = FormatPlain(buffer, room - 1, format, plainArgs);
    va_end(plainArgs);
    if (written == kNotPlain)
        written = FormatByRuntime(buffer, room - 1, format, args);
    buffer[room - 1] = '\0';
    if (written < 0 || static_cast<size_t>(written) > room - 1)
        return -1;
    buffer[written] = '\0';
    return written;
}

}  // namespace logbook
}  // namespace quillet
