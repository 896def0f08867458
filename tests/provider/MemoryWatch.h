// A watch over the allocators the logon helpers call, through this test program's import
// pointers: it makes a chosen allocation fail, counts the CoTaskMem blocks left alive, and
// checks that no block freed while it watches still holds a secret.
#pragma once
#include <windows.h>

#include <string>

namespace memwatch {

enum class Allocator { CoTaskMemAlloc, SHStrDupW, LocalAlloc, HeapAlloc };

// While it lives, the nth call (counted from 1) of one allocator fails.
class FailAllocation {
public:
    explicit FailAllocation(Allocator which, int nth = 1);
    ~FailAllocation();
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
};

// One watch at a time. Declare it before the owners of what the code under test hands out, so
// that they are gone (zeroed and freed) before it.
class Watch {
public:
    explicit Watch(std::wstring secret = L"");
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // A CoTaskMem or LocalAlloc block freed since the watch began still held the secret.
    bool SecretFreed() const;
    // CoTaskMem blocks (CoTaskMemAlloc, SHStrDupW) made since the watch began and not yet freed.
    size_t LiveBlocks() const;
};

}  // namespace memwatch
