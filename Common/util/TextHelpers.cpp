/*
 * Stateless text helpers that consult no locale.
 */
#include "TextHelpers.h"

std::string IntToString(int value)
{
    return std::to_string(value);
}

void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces)
{
    if (text.empty()) return;
    std::string::size_type start = 0;
    std::string::size_type pos;
    while ((pos = text.find_first_of(delimiters, start)) != std::string::npos) {
        // Adjacent or leading delimiters give no piece: "a,,b" split at "," yields "a" and "b".
        if (pos > start) pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
}

bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b)
{
    // Equal lengths also keep b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
