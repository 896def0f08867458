#include "RuntimeFormat.h"

#include <locale.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace quillet {
namespace logbook {

namespace {

// The system code page's locale, for the conversions of wide arguments.
class SystemLocale {
public:
    SystemLocale() : locale(_create_locale(LC_ALL, "")) {}
    ~SystemLocale()
    {
        if (locale)
            _free_locale(locale);
    }
    SystemLocale(const SystemLocale&) = delete;
    SystemLocale& operator=(const SystemLocale&) = delete;
    _locale_t get() const { return locale; }

private:
    _locale_t locale;
};

// One try, on its own copy of the arguments, so that every try reads them from the first.
int Runtime(char* buffer, size_t limit, const char* format, va_list args)
{
    static const SystemLocale systemLocale;
    va_list copy;
    va_copy(copy, args);
    const int written = _vsnprintf_l(buffer, limit, format, systemLocale.get(), copy);
    va_end(copy);
    return written;
}

int RuntimeWith(char* buffer, size_t limit, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = Runtime(buffer, limit, format, args);
    va_end(args);
    return written;
}

// Whether the runtime puts a NUL where it gave up on a message: Wine's does, Windows' leaves
// that place as it was. Asked with a lone surrogate; where even that has a form, Windows' way.
bool RuntimeMarksWhereItGaveUp()
{
    char probe[2] = {'?', '?'};
    return RuntimeWith(probe, sizeof probe, "%ws", L"\xD800") < 0 && probe[0] == '\0';
}

// The length of a message the runtime answered -1 for, up to its end or to the wide character
// it gave up at; -1 when that is more than limit, a cut. -1 alone cannot tell the two apart,
// nor can the room's bytes: %c with 0 writes a NUL too. So the message is formatted twice into
// a scratch room: cleared, it shows the text up to its last character other than NUL; marked
// behind that, it shows the NULs written there as well. The scratch is two places larger, so
// that a message of exactly limit characters and the NUL Wine puts behind it both fit.
int LengthBeforeTheEnd(size_t limit, const char* format, va_list args)
{
    const size_t size = limit + 2;
    const std::unique_ptr<char[]> scratch(new (std::nothrow) char[size]());
    if (!scratch)
        return 0;  // without room to measure it, the message is left out
    char* const room = scratch.get();
    Runtime(room, size, format, args);
    size_t end = size;
    while (end > 0 && room[end - 1] == '\0')
        --end;
    memset(room + end, '\1', size - end);
    Runtime(room, size, format, args);
    while (end < size && room[end] == '\0')
        ++end;
    if (end > 0 && room[end - 1] == '\0' && RuntimeMarksWhereItGaveUp())
        --end;
    return end <= limit ? static_cast<int>(end) : -1;
}

}  // namespace

int FormatByRuntime(char* buffer, size_t limit, const char* format, va_list args)
{
    const int written = Runtime(buffer, limit, format, args);
    if (written >= 0)
        return written;
    // -1 for a cut, but also where a wide character without a form made the runtime give up.
    const int length = LengthBeforeTheEnd(limit, format, args);
    if (length < 0)
        return -1;
    // Windows' runtime leaves behind the text what the record held before.
    memset(buffer + length, 0, limit - static_cast<size_t>(length));
    return length;
}

}  // namespace logbook
}  // namespace quillet
