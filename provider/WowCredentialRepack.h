// Repacking of a credential buffer that a 32-bit caller packed on a 64-bit system into the
// native layout.
#pragma once
#include <windows.h>

// A new LocalAlloc buffer for the receiver to free with LocalFree (it holds the password: zero
// it first). E_OUTOFMEMORY for every failure except a failed unpacking, which gives the
// platform's error; on failure the out is NULL and the size 0.
HRESULT RepackWowCredentialNative(const void* pvWowBuffer, DWORD cbWowBuffer, void** ppvNativeBuffer,
                                  DWORD* pcbNativeBuffer);
