/*
 * Replaces a module's free and realloc with hooks that search each block for watched texts before
 * the real routine gives it up. Watch turns a text into byte patterns, Attach finds the real
 * routines and then redirects the imports, and the hooks count the hits. The hooks are static and
 * reach the patterns through one global pointer, so one spy can be active at a time.
 */
#include "SecretHeapSpy.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

SecretHeapSpy* g_spy = nullptr;

// The runtime's own routines: the module whose imports are patched may be the spy's own.
using FreeFunction = void(__cdecl*)(void*);
using ReallocFunction = void*(__cdecl*)(void*, size_t);
FreeFunction g_crtFree = nullptr;
ReallocFunction g_crtRealloc = nullptr;

std::string Narrow(const std::wstring& text, UINT codePage)
{
    // The first call asks for the size. The explicit length keeps the terminator out of the
    // pattern, which would otherwise miss text inside a longer string.
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

SecretHeapSpy::SecretHeapSpy()
{
    g_spy = this;
}

SecretHeapSpy::~SecretHeapSpy()
{
    // The hooks are taken out while g_spy still points to a live object.
    patches.clear();
    g_spy = nullptr;
}

void SecretHeapSpy::Watch(const std::wstring& text)
{
    if (text.empty())
        return;
    patterns.emplace_back(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    patterns.push_back(Narrow(text, CP_ACP));
    patterns.push_back(Narrow(text, CP_UTF8));
}

bool SecretHeapSpy::Attach(HMODULE module)
{
    const HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
    g_crtFree = reinterpret_cast<FreeFunction>(reinterpret_cast<void*>(GetProcAddress(crt, "free")));
    g_crtRealloc = reinterpret_cast<ReallocFunction>(reinterpret_cast<void*>(GetProcAddress(crt, "realloc")));
    // Checked before patching, since the hooks call through both pointers.
    if (!g_crtFree || !g_crtRealloc)
        return false;
    patches.emplace_back(module, "msvcrt.dll", "free", reinterpret_cast<const void*>(&Free));
    patches.emplace_back(module, "msvcrt.dll", "realloc", reinterpret_cast<const void*>(&Realloc));
    return patches[0].Patched() && patches[1].Patched();
}

bool SecretHeapSpy::Holds(const void* block) const
{
    const size_t size = _msize(const_cast<void*>(block));
    const char* bytes = static_cast<const char*>(block);
    for (const std::string& pattern : patterns)
        for (size_t i = 0; !pattern.empty() && i + pattern.size() <= size; ++i)
            if (memcmp(bytes + i, pattern.data(), pattern.size()) == 0)
                return true;
    return false;
}

void __cdecl SecretHeapSpy::Free(void* block)
{
    // The search has to come before the free, while the block may still be read.
    if (block && g_spy && g_spy->Holds(block))
        ++g_spy->freedWithText;
    g_crtFree(block);
}

// A block that moves, or shrinks to nothing, is freed by realloc with its old contents in it.
void* __cdecl SecretHeapSpy::Realloc(void* block, size_t size)
{
    // Looked up beforehand, because the old block may be gone after the call. A block that stays
    // in place, or a failed realloc that keeps it, is not counted.
    const bool held = block && g_spy && g_spy->Holds(block);
    void* moved = g_crtRealloc(block, size);
    if (held && (size == 0 || (moved && moved != block)))
        ++g_spy->freedWithText;
    return moved;
}

}  // namespace testsupport
