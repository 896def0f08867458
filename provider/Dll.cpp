// DLL entry point and exports.
#include "Dll.h"

#include <new>

#include "CClassFactory.h"
#include "Guids.h"
#include "ProcessExit.h"

// Runs under the loader lock: nothing but these steps. The runtime destroys the DLL's statics
// after the detach notification, the logging service among them, which must know whether the
// process is ending (pReserved set) or the DLL alone is unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinst, DWORD dwReason, void* pReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(hinst);
    else if (dwReason == DLL_PROCESS_DETACH)
        quillet::logbook::NoteDetach(pReserved != nullptr);
    g_hinst = hinst;
    return TRUE;
}

HRESULT DllGetClassObjectImpl(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_CMoxProvider))
        return CLASS_E_CLASSNOTAVAILABLE;

    CClassFactory* pFactory = new (std::nothrow) CClassFactory();
    if (!pFactory)
        return E_OUTOFMEMORY;
    HRESULT hr = pFactory->QueryInterface(riid, ppv);
    pFactory->Release();
    return hr;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    return DllGetClassObjectImpl(rclsid, riid, ppv);
}

// A snapshot; a count driven below zero by unmatched LockServer(FALSE) also answers S_OK.
STDAPI DllCanUnloadNow()
{
    return g_cRef > 0 ? S_FALSE : S_OK;
}

// Wraps on overflow, as 32-bit two's complement addition does.
extern "C" int Add(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
