// A secret text (a password, or a value that may be one) that owns its characters and zeroes
// them whenever it lets go of them: when it is destroyed, assigned over, or moved from.
#pragma once
#include <string>
#include <utility>

#include "SecretWipe.h"

template <typename Char>
class WipedString {
public:
    using String = std::basic_string<Char>;

    WipedString() = default;
    // Straight into the owner's buffer: a std::basic_string made on the way would be an unwiped copy.
    explicit WipedString(const Char* text) : m_text(text) {}
    // A short text moves by copying, so its characters stay in the source's own buffer: the
    // source is wiped as well.
    explicit WipedString(String&& text) noexcept : m_text(std::move(text)) { WipeString(text); }
    WipedString(WipedString&& other) noexcept : WipedString(std::move(other.m_text)) {}
    ~WipedString() { WipeString(m_text); }

    // The old text is zeroed before it goes; a move between two long texts swaps their buffers,
    // so the source is wiped again afterwards.
    WipedString& operator=(WipedString&& other) noexcept
    {
        if (this != &other) {
            WipeString(m_text);
            m_text = std::move(other.m_text);
            WipeString(other.m_text);
        }
        return *this;
    }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;

    // Puts a copy into the caller's string. What it held is zeroed first, so a buffer that has
    // to grow frees only zeros.
    void CopyTo(String& target) const
    {
        WipeString(target);
        target.assign(m_text);
    }

    const String& Str() const noexcept { return m_text; }

private:
    String m_text;
};
