/*
 * Serves COM's requests for a provider object: CreateInstance refuses aggregation and passes
 * everything else to CMox_CreateInstance, while the interlocked count decides when the factory
 * deletes itself.
 */
#include "CClassFactory.h"

#include <shlwapi.h>

#include "CMoxProvider.h"
#include "Dll.h"

IFACEMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    static const QITAB qit[] = {
        QITABENT(CClassFactory, IClassFactory),
        {},
    };
    return QISearch(this, qit, riid, ppv);
}

IFACEMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return InterlockedIncrement(&_cRef);
}

IFACEMETHODIMP_(ULONG) CClassFactory::Release()
{
    // The new count is kept in a local because the object, and _cRef with it, may be gone by the
    // return.
    LONG cRef = InterlockedDecrement(&_cRef);
    if (cRef == 0)
        delete this;
    return cRef;
}

IFACEMETHODIMP CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv)
{
    if (pUnkOuter) {
        *ppv = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return CMox_CreateInstance(riid, ppv);
}

// A factory holds no library count of its own; only a lock does.
IFACEMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        DllAddRef();
    else
        DllRelease();
    return S_OK;
}
