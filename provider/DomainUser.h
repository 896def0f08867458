// A domain and a user name joined into the one text "domain\user".
#pragma once
#include <windows.h>

// A new text on the process heap, for the receiver to free with HeapFree(GetProcessHeap()).
// E_INVALIDARG for a NULL text; on failure the out is not touched.
HRESULT JoinDomainUser(PCWSTR pwszDomain, PCWSTR pwszUsername, PWSTR* ppwszDomainUsername);
