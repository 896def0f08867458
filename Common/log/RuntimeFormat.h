// The runtime's own formatter, for the conversions the in-place path does not write.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace quillet {
namespace logbook {

// Writes at most limit characters as _vsnprintf_l does in the system code page. Answers the
// characters written, or -1 exactly when more of the message would have followed. A message
// the runtime gave up on at a wide character without a form in the code page ends there, with
// the rest of the room cleared.
int FormatByRuntime(char* buffer, size_t limit, const char* format, va_list args);

}  // namespace logbook
}  // namespace quillet
