// The failure of a Win32 call as an HRESULT.
#pragma once
#include <windows.h>

// HRESULT_FROM_WIN32 of an error code; a call that failed without setting an error is still a
// failure, never S_OK.
inline HRESULT FailureFromWin32(DWORD error)
{
    HRESULT hr = HRESULT_FROM_WIN32(error);
    return FAILED(hr) ? hr : E_FAIL;
}

inline HRESULT FailureFromLastError() { return FailureFromWin32(GetLastError()); }
