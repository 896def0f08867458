// The controls that the session stand-ins (wtsapi32.dll, winsta.dll) export to the tests
// that load them, and the records they keep.
#pragma once
#include <windows.h>

// One session of the local server as the wtsapi32 stand-in reports it. A null user name
// makes the user-name query of that session fail; an empty one is a session without a user.
struct StandinSession {
    DWORD dwSessionId;
    const wchar_t* pszUserName;
};

// One call that the winsta stand-in received.
enum StandinWinstaCallKind { StandinConnect = 1, StandinDisconnect = 2 };
struct StandinWinstaCall {
    int nKind;
    HANDLE hServer;
    ULONG ulSessionId;
    ULONG ulTargetSessionId;  // connect only
    wchar_t szPassword[128];  // connect only
    BOOLEAN bWait;
};

// wtsapi32 stand-in.
using PFN_StandinWtsSetSessions = void(WINAPI*)(const StandinSession* pSessions, DWORD dwCount);
using PFN_StandinWtsSetConsoleSession = void(WINAPI*)(DWORD dwSessionId);
using PFN_StandinWtsConsoleSession = DWORD(WINAPI*)();
using PFN_StandinWtsEnumerateCalls = DWORD(WINAPI*)();
using PFN_StandinWtsOutstandingBlocks = LONG(WINAPI*)();

// winsta stand-in. A connect error of 0 lets every connect succeed.
using PFN_StandinWinstaFailConnects = void(WINAPI*)(DWORD dwError);
using PFN_StandinWinstaCallCount = DWORD(WINAPI*)();
using PFN_StandinWinstaGetCall = BOOL(WINAPI*)(DWORD dwIndex, StandinWinstaCall* pCall);
