// Copies of a tile's field descriptor, each with its own CoTaskMem copy of the label.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

// A new CoTaskMemAlloc descriptor; the receiver frees its label, then the descriptor.
// On failure the out is NULL.
HRESULT CopyFieldDescriptorCoAlloc(const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& rcpfd,
                                   CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** ppcpfd);

// Writes the copy over the target, which owns the new label afterwards; on failure the target
// is not touched.
HRESULT CopyFieldDescriptor(const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& rcpfd,
                            CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* pcpfd);
