// The credential provider that LogonUI works with.
#pragma once
#include <windows.h>

HRESULT CMox_CreateInstance(REFIID riid, void** ppv);
