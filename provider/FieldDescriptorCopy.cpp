/*
 * Deep-copies field descriptors so that the receiver can free its label independently of the
 * source. The allocating variant gets a block, lets the plain variant fill it, and gives up
 * ownership only when both steps worked.
 */
#include "FieldDescriptorCopy.h"

#include <shlwapi.h>

#include "MemoryOwners.h"

HRESULT CopyFieldDescriptor(const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& rcpfd,
                            CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* pcpfd)
{
    // Built in a local first, so a failed label copy leaves the target alone; a source without a
    // label yields NULL here.
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR cpfd{};
    cpfd.dwFieldID = rcpfd.dwFieldID;
    cpfd.cpft = rcpfd.cpft;
    cpfd.guidFieldType = rcpfd.guidFieldType;
    if (rcpfd.pszLabel) {
        HRESULT hr = SHStrDupW(rcpfd.pszLabel, &cpfd.pszLabel);
        if (FAILED(hr))
            return hr;
    }
    *pcpfd = cpfd;
    return S_OK;
}

HRESULT CopyFieldDescriptorCoAlloc(const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& rcpfd,
                                   CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** ppcpfd)
{
    *ppcpfd = nullptr;
    // The owner frees the block if copying the label fails.
    CoTaskMemPtr<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> pcpfd(
        static_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(CoTaskMemAlloc(sizeof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR))));
    if (!pcpfd)
        return E_OUTOFMEMORY;
    HRESULT hr = CopyFieldDescriptor(rcpfd, pcpfd.get());
    if (FAILED(hr))
        return hr;
    *ppcpfd = pcpfd.release();
    return S_OK;
}
