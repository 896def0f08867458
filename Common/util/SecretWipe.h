// Overwriting secrets with zeros before their memory goes back to the heap.
#pragma once
#include <windows.h>
#include <string>

// Zeroes every character the string owns, the unused capacity included, and empties it.
// Resizing to the capacity never reallocates, so no copy is left behind.
template <typename Char>
void WipeString(std::basic_string<Char>& text) noexcept
{
    text.resize(text.capacity());
    if (!text.empty()) SecureZeroMemory(&text[0], text.size() * sizeof(Char));
    text.clear();
}

// Wipes a string when the scope that holds it ends, on every path.
template <typename Char>
class WipeOnExit {
public:
    explicit WipeOnExit(std::basic_string<Char>& text) noexcept : m_text(text) {}
    ~WipeOnExit() { WipeString(m_text); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::basic_string<Char>& m_text;
};
