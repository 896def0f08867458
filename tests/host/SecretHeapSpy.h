// A spy on one loaded module's C runtime heap: its imports of free and realloc are pointed at
// checks that count the blocks given back while they still hold a watched text (in UTF-16, in
// the code page or in UTF-8), that is a copy of a secret freed without being overwritten.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "IatPatch.h"

namespace testsupport {

class SecretHeapSpy {
public:
    SecretHeapSpy();
    ~SecretHeapSpy();
    SecretHeapSpy(const SecretHeapSpy&) = delete;
    SecretHeapSpy& operator=(const SecretHeapSpy&) = delete;

    // Before Attach only: the watched texts are read by any thread once attached.
    void Watch(const std::wstring& text);
    // Patches the module's imports of free and realloc from msvcrt.dll (the spy's own module
    // too); false when either is missing.
    bool Attach(HMODULE module);

    long FreedWithText() const { return freedWithText.load(); }

private:
    static void __cdecl Free(void* block);
    static void* __cdecl Realloc(void* block, size_t size);
    bool Holds(const void* block) const;

    std::vector<std::string> patterns;
    std::vector<standins::ImportPatch> patches;
    std::atomic<long> freedWithText{0};
};

}  // namespace testsupport
