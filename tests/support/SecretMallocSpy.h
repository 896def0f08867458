// A spy on the process's task allocator (CoRegisterMallocSpy): counts the CoTaskMem blocks that
// are freed while they still hold one of the watched texts (UTF-16), that is secrets freed
// without being overwritten first, and keeps the blocks made while it watches and not yet freed.
#pragma once
#include <windows.h>
#include <objidl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class SecretMallocSpy : public IMallocSpy
{
public:
    SecretMallocSpy() = default;
    explicit SecretMallocSpy(const std::wstring& text) { Watch(text); }

    void Watch(const std::wstring& text)
    {
        if (!text.empty())
            _texts.push_back(text);
    }

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *ppv = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
    IFACEMETHODIMP_(ULONG) Release() override { return 1; }

    IFACEMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cb) override
    {
        _pending = cb;
        return cb;
    }
    IFACEMETHODIMP_(void*) PostAlloc(void* p) override
    {
        if (p)
            _sizes[p] = _pending;
        return p;
    }
    IFACEMETHODIMP_(void*) PreFree(void* p, BOOL spyed) override
    {
        if (p && spyed) {
            auto it = _sizes.find(p);
            if (it != _sizes.end()) {
                if (Holds(static_cast<const BYTE*>(p), it->second))
                    ++freedWithText;
                _sizes.erase(it);
            }
        }
        return p;
    }
    IFACEMETHODIMP_(void) PostFree(BOOL) override {}
    IFACEMETHODIMP_(SIZE_T) PreRealloc(void* p, SIZE_T cb, void** ppNew, BOOL) override
    {
        _sizes.erase(p);
        _pending = cb;
        *ppNew = p;
        return cb;
    }
    IFACEMETHODIMP_(void*) PostRealloc(void* p, BOOL) override { return PostAlloc(p); }
    IFACEMETHODIMP_(void*) PreGetSize(void* p, BOOL) override { return p; }
    IFACEMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    IFACEMETHODIMP_(void*) PreDidAlloc(void* p, BOOL) override { return p; }
    IFACEMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    IFACEMETHODIMP_(void) PreHeapMinimize() override {}
    IFACEMETHODIMP_(void) PostHeapMinimize() override {}

    // Blocks made while the spy was registered and not freed since.
    size_t LiveBlocks() const { return _sizes.size(); }

    int freedWithText = 0;

private:
    bool Holds(const BYTE* block, SIZE_T size) const
    {
        for (const auto& text : _texts) {
            SIZE_T n = text.size() * sizeof(wchar_t);
            for (SIZE_T i = 0; i + n <= size; ++i)
                if (memcmp(block + i, text.data(), n) == 0)
                    return true;
        }
        return false;
    }

    std::vector<std::wstring> _texts;
    SIZE_T _pending = 0;
    std::map<void*, SIZE_T> _sizes;
};

}  // namespace testsupport
