// Owners of memory handed out by the platform allocators. The Secret kinds hold passwords and
// protected passwords: they overwrite every byte with zeros before they free it.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <memory>

#include "SecretBlock.h"
#include "WinHandles.h"

struct CoTaskMemDeleter {
    void operator()(void* p) const { CoTaskMemFree(p); }
};
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemDeleter>;

using CoTaskSecret = SecretBlock<CoTaskMemDeleter>;
using LocalSecret = SecretBlock<util::LocalFreer>;
