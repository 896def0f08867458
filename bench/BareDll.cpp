// The bare DLL of the load benchmark: built by the same toolchain, with the same compile and link
// flags and the same static runtime as Quorlin64.dll, but with one export, no static objects and
// nothing to import beyond what the runtime needs. Its load is what any DLL of this build costs;
// the rest of ours is our own.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void*)
{
    return TRUE;
}

// Answered as a DLL without the class would answer.
STDAPI DllGetClassObject(REFCLSID, REFIID, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
