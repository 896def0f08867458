// Owner of a block that the Remote Desktop Services API allocated for the caller.
#pragma once
#include <windows.h>
#include <wtsapi32.h>
#include <memory>

struct WtsMemoryFreer {
    void operator()(void* block) const noexcept { WTSFreeMemory(block); }
};

template <typename T>
using WtsMemory = std::unique_ptr<T, WtsMemoryFreer>;
