// Telling UTF-8 text from GBK (code page 936) text, by a byte-pattern heuristic.
#pragma once
#include <string>

// 1 when the NUL-terminated bytes read as UTF-8 (plain ASCII, empty and null included),
// 0 when they read as GBK or are not UTF-8.
int IsUtf8Text(const char* text);

// The text in UTF-8: a copy when IsUtf8Text says it already is, else AnsiToUtf8 of it.
std::string EnsureUtf8(const std::string& text);
