#include "CMoxProvider.h"

// The provider object is not built yet: fail honestly rather than hand out a fake.
HRESULT CMox_CreateInstance(REFIID /*riid*/, void** ppv)
{
    *ppv = nullptr;
    return E_NOTIMPL;
}
