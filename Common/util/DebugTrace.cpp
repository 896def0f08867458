/*
 * Formats printf-style arguments into strings sized to fit, then returns them or sends them to the
 * debugger. The public functions differ only in character type and in what they do with the text;
 * the work is done by the two Format overloads.
 */
#include "DebugTrace.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>

namespace {

// Measures, then formats into a string of exactly that length. false when either step
// rejects the format (for example a null format or an unknown conversion).
bool Format(std::string& text, const char* format, va_list args)
{
    va_list measure;
    // Measuring uses up an argument list, so it works on a copy and leaves args intact for the
    // real formatting.
    va_copy(measure, args);
    const int length = format ? _vscprintf(format, measure) : -1;
    va_end(measure);
    if (length < 0) return false;

    std::string result(static_cast<size_t>(length), '\0');
    // The extra 1 is the terminator: "%d" with 42 measures 2 and needs room for 3.
    if (vsprintf_s(result.data(), result.size() + 1, format, args) != length) return false;
    // The swap comes last, so a failure leaves the caller's text as it was.
    text.swap(result);
    return true;
}

bool Format(std::wstring& text, const wchar_t* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = format ? _vscwprintf(format, measure) : -1;
    va_end(measure);
    if (length < 0) return false;

    std::wstring result(static_cast<size_t>(length), L'\0');
    if (vswprintf_s(result.data(), result.size() + 1, format, args) != length) return false;
    text.swap(result);
    return true;
}

}  // namespace

std::string FormatString(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    // A rejected format leaves text empty, so the result needs no test.
    Format(text, format, args);
    va_end(args);
    return text;
}

void DebugTraceA(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    const bool formatted = Format(text, format, args);
    va_end(args);
    if (formatted) OutputDebugStringA(text.c_str());
}

void DebugTraceW(const wchar_t* format, ...)
{
    std::wstring text;
    va_list args;
    va_start(args, format);
    const bool formatted = Format(text, format, args);
    va_end(args);
    if (formatted) OutputDebugStringW(text.c_str());
}
