// Stand-in for winsta.dll: connects and disconnects sessions as Windows does, recording each call (a connect can be made to fail).
#include <windows.h>

#include <vector>

#include "SessionStandins.h"

namespace {

// Calls in the order they were made. Nothing here empties the list, so indexes keep growing while
// the DLL stays loaded.
std::vector<StandinWinstaCall> g_calls;
DWORD g_dwConnectError = 0;

}  // namespace

extern "C" {

BOOLEAN WINAPI WinStationConnectW(HANDLE hServer, ULONG SessionId, ULONG TargetSessionId,
                                  PCWSTR pPassword, BOOLEAN bWait)
{
    StandinWinstaCall call{};
    call.nKind = StandinConnect;
    call.hServer = hServer;
    call.ulSessionId = SessionId;
    call.ulTargetSessionId = TargetSessionId;
    // A longer password is cut to the field and still terminated. A null one leaves the field
    // empty, so a record does not tell null from an empty password.
    if (pPassword) lstrcpynW(call.szPassword, pPassword, ARRAYSIZE(call.szPassword));
    call.bWait = bWait;
    // Recorded before the failure is decided, so a refused connect is counted too.
    g_calls.push_back(call);
    if (g_dwConnectError) {
        SetLastError(g_dwConnectError);
        return FALSE;
    }
    return TRUE;
}

// Succeeds for any session; the record's target session and password stay zero.
BOOLEAN WINAPI WinStationDisconnect(HANDLE hServer, ULONG SessionId, BOOLEAN bWait)
{
    StandinWinstaCall call{};
    call.nKind = StandinDisconnect;
    call.hServer = hServer;
    call.ulSessionId = SessionId;
    call.bWait = bWait;
    g_calls.push_back(call);
    return TRUE;
}

// The error applies to every later connect until it is changed; zero lets them succeed again.
void WINAPI StandinWinstaFailConnects(DWORD dwError)
{
    g_dwConnectError = dwError;
}

DWORD WINAPI StandinWinstaCallCount()
{
    return static_cast<DWORD>(g_calls.size());
}

BOOL WINAPI StandinWinstaGetCall(DWORD dwIndex, StandinWinstaCall* pCall)
{
    if (!pCall || dwIndex >= g_calls.size()) return FALSE;
    *pCall = g_calls[dwIndex];
    return TRUE;
}

}  // extern "C"
