// Small text helpers: decimal integers, splitting at a set of delimiter bytes, and comparing
// without regard to the case of ASCII letters.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Signed decimal, no plus sign, no padding.
std::string IntToString(int value);

// Appends the non-empty pieces of text between any of the delimiter bytes to pieces,
// after whatever the vector already holds. An empty delimiter set matches nothing.
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces);

// Equal texts when the ASCII letters A-Z and a-z are taken as the same; every other
// character must match exactly. Views, so that a walk comparing every process's image name
// copies no text.
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b);
