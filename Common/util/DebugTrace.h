// printf-style formatting into a string and onto the debugger output.
#pragma once
#include <string>

// The formatted text; empty when the runtime's formatter rejects the format.
std::string FormatString(const char* format, ...);

// Hand the formatted text, as it is, to OutputDebugStringA / OutputDebugStringW; nothing is
// sent when the formatter rejects the format.
void DebugTraceA(const char* format, ...);
void DebugTraceW(const wchar_t* format, ...);
