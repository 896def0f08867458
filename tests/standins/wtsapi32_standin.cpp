// Stand-in for wtsapi32.dll: a local server whose sessions and logged-on users the test chooses, as Windows reports them.
#include <windows.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

#include "SessionStandins.h"

namespace {

// One session as the test set it up. An empty user name means nobody is logged on; bQueryFails
// makes information queries for the session fail.
struct Session {
    DWORD dwId;
    bool bQueryFails;
    std::wstring strUser;
};

std::vector<Session> g_sessions;
DWORD g_dwConsoleSession = 1;  // Wine's own answer
DWORD g_dwEnumerateCalls = 0;
// Blocks handed out and not yet given back through WTSFreeMemory.
LONG g_lOutstanding = 0;

// Source of every block the callers receive, so the count here and the one in WTSFreeMemory
// balance. A failed allocation is not counted. The memory comes zeroed.
void* Allocate(size_t cb)
{
    void* p = LocalAlloc(LPTR, cb);
    if (p) InterlockedIncrement(&g_lOutstanding);
    return p;
}

// WTS_CURRENT_SESSION names the caller's own session.
const Session* Find(DWORD dwId)
{
    // Replaces the placeholder by the real id before the search. The returned pointer goes into
    // g_sessions and holds only until the list is set again; of two entries with the same id, the
    // first is found.
    if (dwId == WTS_CURRENT_SESSION && !ProcessIdToSessionId(GetCurrentProcessId(), &dwId)) return nullptr;
    for (const auto& session : g_sessions)
        if (session.dwId == dwId) return &session;
    return nullptr;
}

BOOL Fail(DWORD dwError)
{
    SetLastError(dwError);
    return FALSE;
}

BOOL ReturnText(const std::wstring& text, LPWSTR* ppBuffer, DWORD* pcb)
{
    // The size is in bytes and includes the terminator: "bob" gives 8, an empty text 2.
    const size_t cb = (text.size() + 1) * sizeof(wchar_t);
    auto* p = static_cast<wchar_t*>(Allocate(cb));
    if (!p) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    memcpy(p, text.c_str(), cb);
    *ppBuffer = p;
    *pcb = static_cast<DWORD>(cb);
    return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version,
                                  PWTS_SESSION_INFOW* ppSessionInfo, DWORD* pCount)
{
    // Counted before the arguments are checked, so refused calls are included.
    ++g_dwEnumerateCalls;
    if (hServer != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
    if (Reserved != 0 || Version != 1 || !ppSessionInfo || !pCount) return Fail(ERROR_INVALID_PARAMETER);

    // One block: the records, then their window-station names.
    static const wchar_t kStation[] = L"RDP-Tcp";
    const size_t cbRecords = g_sessions.size() * sizeof(WTS_SESSION_INFOW);
    // The spare record at the end keeps the request above zero bytes when there are no sessions;
    // it is not part of the reported count. Two sessions in a 64-bit build take 2 * 24 for
    // records, 2 * 16 for names and 24 spare, 104 bytes.
    const size_t cb = cbRecords + g_sessions.size() * sizeof(kStation) + sizeof(WTS_SESSION_INFOW);
    auto* pBlock = static_cast<BYTE*>(Allocate(cb));
    if (!pBlock) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    auto* pRecords = reinterpret_cast<WTS_SESSION_INFOW*>(pBlock);
    auto* pNames = reinterpret_cast<wchar_t*>(pBlock + cbRecords);
    for (size_t i = 0; i < g_sessions.size(); ++i) {
        // Each name takes 8 characters, terminator included. The names lie in the same block as
        // the records, so a single WTSFreeMemory releases everything.
        wchar_t* pName = pNames + i * (sizeof(kStation) / sizeof(wchar_t));
        memcpy(pName, kStation, sizeof(kStation));
        pRecords[i].SessionId = g_sessions[i].dwId;
        pRecords[i].pWinStationName = pName;
        // The state follows from the user name alone: no user is idle, any user is active.
        pRecords[i].State = g_sessions[i].strUser.empty() ? WTSIdle : WTSActive;
    }
    *ppSessionInfo = pRecords;
    *pCount = static_cast<DWORD>(g_sessions.size());
    return TRUE;
}

BOOL WINAPI WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                        LPWSTR* ppBuffer, DWORD* pBytesReturned)
{
    if (hServer != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
    if (!ppBuffer || !pBytesReturned) return Fail(ERROR_INVALID_PARAMETER);
    const Session* pSession = Find(SessionId);
    if (!pSession) return Fail(ERROR_FILE_NOT_FOUND);
    // Checked before the information class, so a failing session reports denied access even for a
    // class that is not supported.
    if (pSession->bQueryFails) return Fail(ERROR_ACCESS_DENIED);
    switch (WTSInfoClass) {
    case WTSUserName: return ReturnText(pSession->strUser, ppBuffer, pBytesReturned);
    // The domain is empty whenever the user is, so the two never disagree about a logon.
    case WTSDomainName: return ReturnText(pSession->strUser.empty() ? L"" : L"QUORLIN", ppBuffer, pBytesReturned);
    default: return Fail(ERROR_NOT_SUPPORTED);
    }
}

VOID WINAPI WTSFreeMemory(PVOID pMemory)
{
    // Returning early keeps a null pointer from lowering the count of outstanding blocks.
    if (!pMemory) return;
    LocalFree(pMemory);
    InterlockedDecrement(&g_lOutstanding);
}

// A session with a logged-on user gives a primary token (the caller's own stands in for the
// user's); a session without one gives ERROR_NO_TOKEN.
BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken)
{
    if (!phToken) return Fail(ERROR_INVALID_PARAMETER);
    const Session* pSession = Find(SessionId);
    if (!pSession) return Fail(ERROR_FILE_NOT_FOUND);
    if (pSession->strUser.empty()) return Fail(ERROR_NO_TOKEN);
    HANDLE hOwn = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &hOwn)) return FALSE;
    // A process token must be duplicated as a primary one here; the new handle belongs to the
    // caller, who closes it.
    const BOOL bOk = DuplicateTokenEx(hOwn, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                      TokenPrimary, phToken);
    // Closing the handle could change the last error, so the one from the duplication is kept and
    // put back.
    const DWORD dwErr = GetLastError();
    CloseHandle(hOwn);
    SetLastError(dwErr);
    return bOk;
}

// Replaces the whole list and copies the names, so the caller's array may go away afterwards. The
// counters and the console session stay as they are.
void WINAPI StandinWtsSetSessions(const StandinSession* pSessions, DWORD dwCount)
{
    g_sessions.clear();
    for (DWORD i = 0; i < dwCount; ++i) {
        const wchar_t* pszUser = pSessions[i].pszUserName;
        // A null name marks a session whose queries fail; it also has no user, so its token
        // request gives ERROR_NO_TOKEN. An empty name is a working session without a user.
        g_sessions.push_back({pSessions[i].dwSessionId, pszUser == nullptr, pszUser ? pszUser : L""});
    }
}

// What kernel32's WTSGetActiveConsoleSessionId answers, for a test program that points its
// import of that function here: 0xFFFFFFFF while no session is attached to the console.
void WINAPI StandinWtsSetConsoleSession(DWORD dwSessionId)
{
    g_dwConsoleSession = dwSessionId;
}

DWORD WINAPI StandinWtsConsoleSession()
{
    return g_dwConsoleSession;
}

// A running total that setting new sessions does not reset, so a test compares the values before
// and after.
DWORD WINAPI StandinWtsEnumerateCalls()
{
    return g_dwEnumerateCalls;
}

// Zero once every block returned by the functions above has been freed with WTSFreeMemory.
LONG WINAPI StandinWtsOutstandingBlocks()
{
    return g_lOutstanding;
}

}  // extern "C"
