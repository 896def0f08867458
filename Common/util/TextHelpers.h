// Small text helpers: decimal integers and splitting at a set of delimiter bytes.
#pragma once
#include <string>
#include <vector>

// Signed decimal, no plus sign, no padding.
std::string IntToString(int value);

// Appends the non-empty pieces of text between any of the delimiter bytes to pieces,
// after whatever the vector already holds. An empty delimiter set matches nothing.
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces);
