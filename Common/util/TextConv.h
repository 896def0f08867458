// Text conversions between the system code page ("Ansi"), UTF-8 and UTF-16.
// Every input is read up to its first NUL; a conversion that gives nothing yields the empty
// string, except AnsiToUtf8, which then hands its input back unchanged.
#pragma once
#include <string>

std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::wstring AnsiToWide(const char* text);
std::string WideToAnsi(const wchar_t* text);

// These four never throw: exhausted memory gives the empty result.
std::wstring Utf8ToWide(const std::string& text);
std::wstring StringToWString(const std::string& text);
std::string WideToUtf8(const wchar_t* text);
std::string WStringToUtf8(std::wstring text);

// Into the caller's array: the count the system service gives (units written with the
// terminator, 0 on failure); a zero capacity asks for the count needed.
int AnsiToWideBuf(const char* source, wchar_t* target, int capacity);
int WideToAnsiBuf(const wchar_t* source, char* target, int capacity);
