// Library-wide state, apart from the entry points so the provider's code links without them.
#include "Dll.h"

HINSTANCE g_hinst = nullptr;
LONG g_cRef = 0;

void DllAddRef() { InterlockedIncrement(&g_cRef); }
void DllRelease() { InterlockedDecrement(&g_cRef); }
