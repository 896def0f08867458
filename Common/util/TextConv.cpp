#include "TextConv.h"

#include <windows.h>
#include <new>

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

// A conversion may carry a password (the store's values pass through them), so every working
// buffer is overwritten with zeros before its memory goes back, on every path. Filled with
// zeros when made. new throws std::bad_alloc, nothrow gives a buffer without items instead.
template <class T>
class WorkBuffer {
public:
    explicit WorkBuffer(size_t count) : m_items(new T[count]()), m_count(count) {}
    WorkBuffer(size_t count, const std::nothrow_t&) : m_items(new (std::nothrow) T[count]()), m_count(m_items ? count : 0) {}
    ~WorkBuffer()
    {
        if (m_items) SecureZeroMemory(m_items, m_count * sizeof(T));
        delete[] m_items;
    }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    explicit operator bool() const { return m_items != nullptr; }
    T* data() { return m_items; }

private:
    T* m_items;
    size_t m_count;
};

}  // namespace

std::string AnsiToUtf8(const std::string& text)
{
    const int wideCount = ToWide(CP_ACP, text.c_str(), nullptr, 0);
    if (wideCount == 0) return text;
    WorkBuffer<wchar_t> wide(wideCount);
    if (ToWide(CP_ACP, text.c_str(), wide.data(), wideCount) == 0) return text;

    const int utf8Count = FromWide(CP_UTF8, wide.data(), nullptr, 0);
    if (utf8Count == 0) return text;
    WorkBuffer<char> utf8(utf8Count);
    if (FromWide(CP_UTF8, wide.data(), utf8.data(), utf8Count) == 0) return text;

    // An empty or NUL-led input converts to nothing: it comes back exactly as given.
    if (utf8.data()[0] == '\0') return text;
    return std::string(utf8.data());
}

std::string Utf8ToAnsi(const std::string& text)
{
    const int wideCount = ToWide(CP_UTF8, text.c_str(), nullptr, 0);
    if (wideCount == 0) return std::string();
    // One unit more than asked for, all zeros: a failed step leaves an empty text.
    WorkBuffer<wchar_t> wide(wideCount + 1);
    ToWide(CP_UTF8, text.c_str(), wide.data(), wideCount);

    const int ansiCount = FromWide(CP_ACP, wide.data(), nullptr, 0);
    if (ansiCount == 0) return std::string();
    WorkBuffer<char> ansi(ansiCount + 1);
    FromWide(CP_ACP, wide.data(), ansi.data(), ansiCount);
    return std::string(ansi.data());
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

std::wstring Utf8ToWide(const std::string& text)
{
    const int count = ToWide(CP_UTF8, text.c_str(), nullptr, 0);
    if (count == 0) return std::wstring();
    WorkBuffer<wchar_t> wide(count, std::nothrow);
    if (!wide) return std::wstring();
    ToWide(CP_UTF8, text.c_str(), wide.data(), count);
    try {
        return std::wstring(wide.data());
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
    WorkBuffer<char> utf8(count, std::nothrow);
    if (!utf8) return std::string();
    if (FromWide(CP_UTF8, text, utf8.data(), count) == 0) return std::string();
    try {
        return std::string(utf8.data());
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
