// Library-wide state of the in-process server: module handle and the count that
// decides whether the library may be unloaded.
#pragma once
#include <windows.h>

extern HINSTANCE g_hinst;
extern LONG g_cRef;

void DllAddRef();
void DllRelease();
HRESULT DllGetClassObjectImpl(REFCLSID rclsid, REFIID riid, void** ppv);
