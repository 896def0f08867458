// Ends the process while the DLL is loaded, its writer busy, or (with --idle) never released by
// a line: the exit must neither hang nor crash. Answers 0 when every step before the exit worked.
#include <windows.h>
#include <credentialprovider.h>

#include <cstdio>
#include <cstring>

#include "Guids.h"
#include "TestPaths.h"

int main(int argc, char** argv)
{
    const bool idle = argc > 1 && strcmp(argv[1], "--idle") == 0;
    using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    HMODULE dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
    if (!dll)
        return 2;
    if (idle) {
        printf("exiting with the DLL loaded\n");
        return 0;
    }
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (!getClassObject || getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
        return 3;
    for (int i = 0; i < 3000; ++i) {
        IUnknown* provider = nullptr;
        if (factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)) != S_OK)
            return 4;
        provider->Release();
    }
    factory->Release();
    printf("exiting with the DLL loaded\n");
    return 0;
}
