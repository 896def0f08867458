// Class factory of the provider: hands out CMoxProvider objects.
#pragma once
#include <windows.h>
#include <unknwn.h>

class CClassFactory final : public IClassFactory
{
public:
    CClassFactory() : _cRef(1) {}

    // IUnknown
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    // IClassFactory
    IFACEMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    IFACEMETHODIMP LockServer(BOOL fLock) override;

private:
    ~CClassFactory() = default;  // only Release destroys a factory

    LONG _cRef;
};
