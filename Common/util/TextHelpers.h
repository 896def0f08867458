// Small text helpers: decimal integers, splitting at a set of delimiter bytes, and comparing
// without regard to the case of ASCII letters.
#pragma once
#include <string>
#include <vector>

// Signed decimal, no plus sign, no padding.
std::string IntToString(int value);

// Appends the non-empty pieces of text between any of the delimiter bytes to pieces,
// after whatever the vector already holds. An empty delimiter set matches nothing.
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces);

// Equal texts when the ASCII letters A-Z and a-z are taken as the same; every other
// character must match exactly.
bool EqualsAsciiNoCase(const std::wstring& a, const std::wstring& b);
