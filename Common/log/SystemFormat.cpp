#include "SystemFormat.h"

#include <locale.h>
#include <cstdio>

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
    static const SystemLocale systemLocale;
    // The runtime's own formatter: it knows %ws and %S as the rest of the system writes them.
    // Given room - 1 it fills at most that and says -1 when the text is longer.
    int written = _vsnprintf_l(buffer, room - 1, format, systemLocale.get(), args);
    buffer[room - 1] = '\0';
    if (written < 0 || static_cast<size_t>(written) > room - 1)
        return -1;
    buffer[written] = '\0';
    return written;
}

}  // namespace logbook
}  // namespace quillet
