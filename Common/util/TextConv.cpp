#include "TextConv.h"

#include <windows.h>
#include <new>

#include "SecretWipe.h"

namespace {

// Default character and "used default" report stay off: a character the target code page
// lacks becomes that code page's own default character.
int ToWide(UINT codePage, const char* text, wchar_t* target, int capacity)
{
    return MultiByteToWideChar(codePage, 0, text, -1, target, capacity);
}

int FromWide(UINT codePage, const wchar_t* text, char* target, int capacity)
{
    return WideCharToMultiByte(codePage, 0, text, -1, target, capacity, nullptr, nullptr);
}

}  // namespace

// A conversion may carry a password (the store's values pass through them), so every working
// buffer is wiped before its memory goes back, on every path.

std::string AnsiToUtf8(const std::string& text)
{
    const int wideCount = ToWide(CP_ACP, text.c_str(), nullptr, 0);
    if (wideCount == 0) return text;
    std::wstring wide(wideCount, L'\0');
    WipeOnExit<wchar_t> wipeWide(wide);
    if (ToWide(CP_ACP, text.c_str(), wide.data(), wideCount) == 0) return text;

    const int utf8Count = FromWide(CP_UTF8, wide.c_str(), nullptr, 0);
    if (utf8Count == 0) return text;
    std::string utf8(utf8Count, '\0');
    WipeOnExit<char> wipeUtf8(utf8);
    if (FromWide(CP_UTF8, wide.c_str(), utf8.data(), utf8Count) == 0) return text;

    // An empty or NUL-led input converts to nothing: it comes back exactly as given.
    if (utf8[0] == '\0') return text;
    return std::string(utf8.c_str());
}

std::string Utf8ToAnsi(const std::string& text)
{
    const int wideCount = ToWide(CP_UTF8, text.c_str(), nullptr, 0);
    if (wideCount == 0) return std::string();
    // One unit more than asked for, all zeros: a failed step leaves an empty text.
    std::wstring wide(wideCount + 1, L'\0');
    WipeOnExit<wchar_t> wipeWide(wide);
    ToWide(CP_UTF8, text.c_str(), wide.data(), wideCount);

    const int ansiCount = FromWide(CP_ACP, wide.c_str(), nullptr, 0);
    if (ansiCount == 0) return std::string();
    std::string ansi(ansiCount + 1, '\0');
    WipeOnExit<char> wipeAnsi(ansi);
    FromWide(CP_ACP, wide.c_str(), ansi.data(), ansiCount);
    return std::string(ansi.c_str());
}

std::wstring AnsiToWide(const char* text)
{
    if (!text) return std::wstring();
    const int count = ToWide(CP_ACP, text, nullptr, 0);
    if (count == 0) return std::wstring();
    // The service writes the terminator into the string's own terminator slot.
    std::wstring result(count - 1, L'\0');
    if (ToWide(CP_ACP, text, result.data(), count) == 0) return std::wstring();
    return result;
}

std::string WideToAnsi(const wchar_t* text)
{
    if (!text) return std::string();
    const int count = FromWide(CP_ACP, text, nullptr, 0);
    if (count == 0) return std::string();
    std::string result(count - 1, '\0');
    if (FromWide(CP_ACP, text, result.data(), count) == 0) return std::string();
    return result;
}

// Exhausted memory gives the empty result, here and in WideToUtf8.
std::wstring Utf8ToWide(const std::string& text)
{
    const int count = ToWide(CP_UTF8, text.c_str(), nullptr, 0);
    if (count == 0) return std::wstring();
    try {
        std::wstring wide(count, L'\0');
        WipeOnExit<wchar_t> wipeWide(wide);
        ToWide(CP_UTF8, text.c_str(), wide.data(), count);
        return std::wstring(wide.c_str());
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

std::wstring StringToWString(const std::string& text)
{
    return Utf8ToWide(text);
}

std::string WideToUtf8(const wchar_t* text)
{
    if (!text) return std::string();
    const int count = FromWide(CP_UTF8, text, nullptr, 0);
    if (count == 0) return std::string();
    try {
        std::string utf8(count, '\0');
        WipeOnExit<char> wipeUtf8(utf8);
        if (FromWide(CP_UTF8, text, utf8.data(), count) == 0) return std::string();
        return std::string(utf8.c_str());
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

std::string WStringToUtf8(std::wstring text)
{
    return WideToUtf8(text.c_str());
}

int AnsiToWideBuf(const char* source, wchar_t* target, int capacity)
{
    return ToWide(CP_ACP, source, target, capacity);
}

int WideToAnsiBuf(const wchar_t* source, char* target, int capacity)
{
    return FromWide(CP_ACP, source, target, capacity);
}
