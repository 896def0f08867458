// The id of the "Negotiate" authentication package, which the logon serialization names.
#pragma once
#include <windows.h>

// Asks the LSA over a fresh untrusted connection each time. On failure the result is
// HRESULT_FROM_NT of the LSA's status and the out is not touched.
HRESULT GetNegotiatePackage(ULONG* pulAuthPackage);
