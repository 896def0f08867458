// Bounded printf-style formatting as the logging library does it everywhere.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace quillet {
namespace logbook {

// Writes at most room - 1 characters and always a NUL (room > 0). Wide strings given with
// %ws or %S come out in the system code page; a wide character that has no form there ends
// the message. Answers the characters written, a NUL from %c among them, or a negative number
// exactly when the text had to be cut.
int FormatBounded(char* buffer, size_t room, const char* format, va_list args);

}  // namespace logbook
}  // namespace quillet
