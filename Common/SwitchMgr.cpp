/*
 * Switching looks up the account of a type, finds its session through the network-type manager and
 * tries to connect that session to the console. If there is no such session, or the connect fails,
 * the type is recorded as the desktop type and the console session is disconnected instead.
 * Separately, the profile in the install folder drives a kill list and a program list per type,
 * and a single command line can be started under the console user's token. These paths share the
 * two entry points and the folder that the constructor resolves once.
 */
#include "SwitchMgr.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <memory>

#include "LibraryLoad.h"
#include "NetTypeMgr.h"
#include "ProcessMgr.h"
#include "SwtType.h"
#include "TextHelpers.h"
#include "UserConfigMgr.h"
#include "WinHandles.h"
#include "WtsMemory.h"
#include "logbook"

namespace {

// Every profile value is read into 260 characters: at most 259 of a value are seen.
constexpr DWORD kProfileValueChars = 260;
// A command line longer than this is not started.
constexpr size_t kCommandLineMaxChars = 259;

// A missing key and an empty value both come back as an empty string, so callers cannot tell them
// apart.
std::wstring ReadProfileString(const wchar_t* pszSection, const std::wstring& strKey, const wchar_t* pszProfile)
{
    wchar_t szValue[kProfileValueChars] = {};
    GetPrivateProfileStringW(pszSection, strKey.c_str(), L"", szValue, kProfileValueChars, pszProfile);
    return szValue;
}

// A count key: 0 when missing; a negative count reads no entry.
int ReadProfileCount(const wchar_t* pszSection, const wchar_t* pszProfile)
{
    // The API returns an unsigned number. The cast turns a stored -1 back into -1; left unsigned
    // it would be 4294967295 and the loops would run on it.
    return static_cast<int>(GetPrivateProfileIntW(pszSection, L"number", 0, pszProfile));
}

// Records nType as the current desktop type; a refusal is logged.
bool RecordDesktopType(CUserConfigMgr* pConfig, int32_t nType)
{
    // False makes the configuration manager store nType itself, not another stored type.
    if (pConfig->UpdateConfig(nType, false) == 0) return true;
    const DWORD dwErr = GetLastError();
    LOG_FORMAT(0, LOG_DEBUG, "UpdateConfig failed, nerr = %d", static_cast<int>(dwErr));
    return false;
}

// The console session's id, or false with ERROR_CTX_WINSTATION_NOT_FOUND (what the session
// calls give for a session that does not exist) while none is attached: its 0xFFFFFFFF is
// WTS_CURRENT_SESSION, which the session calls would take for the caller's own session.
bool GetConsoleSessionId(DWORD* pdwSessionId)
{
    *pdwSessionId = WTSGetActiveConsoleSessionId();
    if (*pdwSessionId != WTS_CURRENT_SESSION) return true;
    SetLastError(ERROR_CTX_WINSTATION_NOT_FOUND);
    return false;
}

struct EnvironmentBlockDestroyer {
    void operator()(void* pBlock) const noexcept { DestroyEnvironmentBlock(pBlock); }
};
using EnvironmentBlock = std::unique_ptr<void, EnvironmentBlockDestroyer>;

}  // namespace

CSwitchMgr* CSwitchMgr::s_pInstance = nullptr;

CSwitchMgr* CSwitchMgr::GetInstance()
{
    if (!s_pInstance) s_pInstance = new CSwitchMgr();
    return s_pInstance;
}

CSwitchMgr::CSwitchMgr()
{
    // Only the system folder's: a "winsta.dll" anywhere else would run inside LogonUI. The
    // library stays loaded for the life of the process.
    if (HMODULE hWinsta = util::LoadSystemLibrary(L"winsta.dll").release()) {
        // An export that is not found leaves its pointer null, and so does a library that did not
        // load. SwitchSession and DisconnectCurSession test the pointers before calling through
        // them.
        fnWinStationConnect = reinterpret_cast<PFN_WinStationConnectW>(
            reinterpret_cast<void*>(GetProcAddress(hWinsta, "WinStationConnectW")));
        fnWinStationDisconnect = reinterpret_cast<PFN_WinStationDisconnect>(
            reinterpret_cast<void*>(GetProcAddress(hWinsta, "WinStationDisconnect")));
    }
    // This also creates the configuration manager on first use, which loads the accounts. On
    // failure m_strDir stays empty, and KillAndExecuteByIni refuses to run on that.
    if (CUserConfigMgr::GetInstance()->GetCurModuleDir(&m_strDir) != 0)
        LOG_FORMAT(0, LOG_DEBUG, "GetCurModuleDir failed");
}

CSwitchMgr::~CSwitchMgr() = default;

bool CSwitchMgr::IsAnyLogonNetUser()
{
    // The map is a copy that lives until the loop ends. Each lookup enumerates the sessions again.
    // An account with an empty user name never matches, because the session map holds no empty
    // names.
    for (const auto& entry : CUserConfigMgr::GetInstance()->GetUserInfoMap())
        if (CNetTypeMgr::GetInstance()->GetSessionIdByUserName(entry.second.strUserName) != -1)
            return true;
    return false;
}

int32_t CSwitchMgr::SwitchSession(int32_t nType)
{
    if (!fnWinStationConnect || nType == Swt_unknow) {
        LOG_FORMAT(0, LOG_DEBUG, "fnWinStationConnect is null or swtType is Swt_unknow");
        return -1;
    }
    CUserConfigMgr* pConfig = CUserConfigMgr::GetInstance();
    UserInfo account;
    // With Swt_unknow ruled out and a valid pointer this gives 0 even for a type without a stored
    // account. The record is then empty, its user name finds no session, and the call takes the
    // disconnect branch below.
    if (pConfig->GetUserInfoBySwtType(nType, &account) != 0) {
        LOG_FORMAT(0, LOG_DEBUG, "GetUserInfoBySwtType failed");
        return -2;
    }

    DWORD dwCurSessionId = 0;
    // The result is kept rather than acted on here, because the type is still recorded when no
    // console session exists.
    const bool bConsole = GetConsoleSessionId(&dwCurSessionId);
    const int32_t nSwtSessionId = CNetTypeMgr::GetInstance()->GetSessionIdByUserName(account.strUserName);

    if (nSwtSessionId == -1) {
        // The type is recorded before the disconnect, so it is already in the store when the
        // console session goes away. If it cannot be recorded, the console session is left as it
        // is.
        if (!RecordDesktopType(pConfig, nType)) return -6;
        if (DisconnectCurSession() != 0) return -5;
        return 0;
    }

    // The password goes to the connect and nowhere else. Without a console session there is
    // nothing to connect to: that counts as a failed connect.
    if (bConsole && fnWinStationConnect(nullptr, static_cast<ULONG>(nSwtSessionId), dwCurSessionId,
                            account.strPwd.c_str(), TRUE)) {
        // The type is recorded only once the connect has succeeded. A -5 from here means the
        // session was switched but the type was not stored; the -5 of the branch above means the
        // type was stored but there was no console session to disconnect.
        if (!RecordDesktopType(pConfig, nType)) return -5;
        return 0;
    }

    LOG_FORMAT(0, LOG_DEBUG,
               "fnWinStationConnect failed and change way, nSwtSessionId = %d, curSessionId = %d",
               static_cast<int>(nSwtSessionId), static_cast<int>(dwCurSessionId));
    // The fallback ends like the branch without a session, with its own codes. For example, with
    // target session 3 and console session 1, a refused connect records the type, disconnects
    // session 1 and returns 0. So 0 does not tell the caller whether the session was connected or
    // the console was only disconnected.
    if (!RecordDesktopType(pConfig, nType)) return -7;
    if (DisconnectCurSession() != 0) return -8;
    return 0;
}

int32_t CSwitchMgr::DisconnectCurSession()
{
    // Without the entry point there is nothing to call, and this counts as success, so
    // SwitchSession can still return 0 after recording the type.
    if (!fnWinStationDisconnect) return 0;
    DWORD dwSessionId = 0;
    if (!GetConsoleSessionId(&dwSessionId)) {
        LOG_FORMAT(0, LOG_DEBUG, "DisconnectCurSession failed, no console session");
        return -1;
    }
    // The null server handle means the local machine. The return value is not looked at: 0 from
    // this method says that the request was made.
    fnWinStationDisconnect(nullptr, dwSessionId, TRUE);
    return 0;
}

std::wstring CSwitchMgr::GetCurUser()
{
    LPWSTR pRawName = nullptr;
    DWORD cbName = 0;
    DWORD dwSessionId = 0;
    // Either half of the condition leaves its own error code for the log line: the helper sets one
    // itself when there is no console session, and the query is then skipped.
    if (!GetConsoleSessionId(&dwSessionId) ||
        !WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, dwSessionId, WTSUserName, &pRawName, &cbName)) {
        const DWORD dwErr = GetLastError();
        LOG_FORMAT(0, LOG_DEBUG, "WTSQuerySessionInformation failed, nerr = %d", static_cast<int>(dwErr));
        return std::wstring();
    }
    WtsMemory<WCHAR> name(pRawName);
    std::wstring strUser;
    if (name) {
        strUser = name.get();
        LOG_FORMAT(0, LOG_DEBUG, "curUser = %ws", strUser.c_str());
    }
    return strUser;
}

int32_t CSwitchMgr::GetSwtTypeByCurUser(const std::wstring& strUserName)
{
    // Iterating over a copy keeps the references below valid for the whole loop, whatever happens
    // to the manager's own map.
    for (const auto& entry : GetUserInfoMap()) {
        const std::wstring& strAccountUser = entry.second.strUserName;
        LOG_FORMAT(0, LOG_DEBUG, "compare user1 = %ws, curuser = %ws", strAccountUser.c_str(),
                   strUserName.c_str());
        // Windows user names are not case-sensitive, so a stored "Anna" has to match a session's
        // "ANNA".
        if (EqualsAsciiNoCase(strAccountUser, strUserName)) {
            LOG_FORMAT(0, LOG_DEBUG, "compare ok user1 = %ws, curuser = %ws",
                       strAccountUser.c_str(), strUserName.c_str());
            return entry.first;
        }
    }
    return Swt_unknow;
}

std::wstring CSwitchMgr::GetSectionNameBySwtType(int32_t nType)
{
    switch (nType) {
    case Swt_elec: return L"ELECEXECUTE";
    case Swt_emer: return L"EMERCEXECUTE";
    case Swt_net: return L"NETCEXECUTE";
    // ExecuteByIni turns Swt_unknow away before asking for a section, so it gets this name only
    // for other unlisted numbers, such as 7.
    default: return L"QUIT";
    }
}

std::map<int32_t, UserInfo> CSwitchMgr::GetUserInfoMap()
{
    return CUserConfigMgr::GetInstance()->GetUserInfoMap();
}

std::wstring CSwitchMgr::GetCurModuleDir()
{
    return m_strDir;
}

int32_t CSwitchMgr::KillAndExecuteByIni(int32_t nType)
{
    // Without an install folder a relative profile would be looked for in the Windows folder
    // and its programs in the search path.
    if (m_strDir.empty()) {
        LOG_FORMAT(0, LOG_DEBUG, "KillAndExecuteByIni failed, no install folder");
        return -1;
    }
    // The folder already ends in a backslash, so the file name is simply appended.
    const std::wstring strProfile = m_strDir + L"Corvasse.ini";
    // Killing comes first: in the other order, a program named in both lists could be terminated
    // right after its start. The result needs no check, as only a null path gives anything but 0.
    KillByIni(strProfile.c_str());
    // Path and folder are set at this point, so only Swt_unknow is refused here, and by then the
    // listed processes have already been dealt with.
    if (ExecuteByIni(strProfile.c_str(), nType, m_strDir.c_str()) != 0) {
        LOG_FORMAT(0, LOG_DEBUG, "ExecuteByIni failed");
        return -3;
    }
    return 0;
}

int32_t CSwitchMgr::KillByIni(const wchar_t* pszProfile)
{
    if (!pszProfile) return -1;
    const int nCount = ReadProfileCount(L"BlackProcess", pszProfile);
    // Entries are numbered from 1: number=2 reads pname1 and pname2. A failed kill is logged and
    // the loop goes on.
    for (int i = 1; i <= nCount; ++i) {
        const std::wstring strName = ReadProfileString(L"BlackProcess", L"pname" + std::to_wstring(i), pszProfile);
        const int nResult = CProcessMgr::KillProcess(strName.c_str());
        // The error is read before logging, since the log call may overwrite it.
        const DWORD dwErr = GetLastError();
        LOG_FORMAT(0, LOG_DEBUG, "KillByIni::CProcessMgr::KillProcess result = %d, pname = %ws, lasterr = %d",
                   nResult, strName.c_str(), static_cast<int>(dwErr));
    }
    return 0;
}

int32_t CSwitchMgr::ExecuteByIni(const wchar_t* pszProfile, int32_t nType, const wchar_t* pszDir)
{
    if (!pszProfile || nType == Swt_unknow || !pszDir || !*pszDir) return -1;
    const std::wstring strSection = GetSectionNameBySwtType(nType);
    const int nCount = ReadProfileCount(strSection.c_str(), pszProfile);

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    // Without this flag Windows ignores wShowWindow and the programs would not start hidden.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;

    for (int i = 1; i <= nCount; ++i) {
        const std::wstring strIndex = std::to_wstring(i);
        const std::wstring strExecute = ReadProfileString(strSection.c_str(), L"execute" + strIndex, pszProfile);
        const std::wstring strParam = ReadProfileString(strSection.c_str(), L"param" + strIndex, pszProfile);
        // A gap does not end the list: with number=3 and no execute2, entries 1 and 3 are still
        // started.
        if (strExecute.empty()) {
            LOG_FORMAT(0, LOG_DEBUG, "GetPrivateProfileString failed");
            continue;
        }
        // The program is exactly the quoted folder-and-path: a blank in either never splits it.
        std::wstring strCmdLine = L"\"" + std::wstring(pszDir) + strExecute + L"\" " + strParam;
        // The two quotes and the blank count too. A folder of 30, a path of 20 and parameters of
        // 206 characters make 259 and are started; one more character makes 260 and is skipped.
        if (strCmdLine.size() > kCommandLineMaxChars) {
            LOG_FORMAT(0, LOG_DEBUG, "execute%d skipped, command line of %d characters is too long", i,
                       static_cast<int>(strCmdLine.size()));
            continue;
        }
        LOG_FORMAT(0, LOG_DEBUG, "execute zhunru %ws", strCmdLine.c_str());

        PROCESS_INFORMATION pi = {};
        // CreateProcessW may write into the command line, so it gets the string's own buffer. With
        // no application name given, it takes the program from the quoted part. A failed start
        // does not stop the list or change the result.
        if (CreateProcessW(nullptr, &strCmdLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            // Closing the handles does not end the program; keeping them would leak two for each
            // program started.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    return 0;
}

// The command line must be a writable buffer, because CreateProcessAsUserW may modify it; a string
// literal must not be passed. Errors here are positive Windows codes, unlike the negative step
// codes of the other methods.
int32_t CSwitchMgr::CreateProcessAsCurActiveSession(wchar_t* pszCmdLine)
{
    if (!pszCmdLine) return ERROR_INVALID_PARAMETER;
    DWORD dwSessionId = 0;

    // Windows gives out a session user's token only to a caller holding the TCB privilege
    // (a service running as LocalSystem).
    HANDLE hRawToken = nullptr;
    if (!GetConsoleSessionId(&dwSessionId) || !WTSQueryUserToken(dwSessionId, &hRawToken)) {
        const DWORD dwErr = GetLastError();
        LOG_FORMAT(0, LOG_DEBUG, "CreateProcessAsCurActiveSession::WTSQueryUserToken failed, sessionid = %d, err = %d",
                   static_cast<int>(dwSessionId), static_cast<int>(dwErr));
        return static_cast<int32_t>(dwErr);
    }
    util::UniqueHandle token(hRawToken);

    // The filtered token of an administrator gives way to its full, linked token.
    DWORD dwElevationType = 0;
    DWORD cbReturned = 0;
    // The default elevation type means the token has no linked partner, so there is nothing to
    // swap. If either query fails, the user's original token stays in use and the start goes on
    // with it.
    if (GetTokenInformation(token.get(), TokenElevationType, &dwElevationType, sizeof(dwElevationType), &cbReturned) &&
        dwElevationType != TokenElevationTypeDefault) {
        TOKEN_LINKED_TOKEN linked = {};
        if (GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof(linked), &cbReturned))
            token.reset(linked.LinkedToken);
    }

    void* pRawEnvironment = nullptr;
    // The block is built after the token swap, so that it belongs to the token the process really
    // gets. FALSE keeps the caller's own variables out of it.
    if (!CreateEnvironmentBlock(&pRawEnvironment, token.get(), FALSE)) {
        const DWORD dwErr = GetLastError();
        LOG_FORMAT(0, LOG_DEBUG, "CreateProcessAsCurActiveSession::CreateEnvironmentBlock failed, sessionid = %d, err = %d",
                   static_cast<int>(dwSessionId), static_cast<int>(dwErr));
        return static_cast<int32_t>(dwErr);
    }
    EnvironmentBlock environment(pRawEnvironment);

    // This names the interactive desktop of the user's session; a process started by a service
    // would otherwise not be sure to land there. It is an array because lpDesktop takes a
    // non-const pointer.
    wchar_t szDesktop[] = L"WinSta0\\Default";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.lpDesktop = szDesktop;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // The environment block is UTF-16, and without CREATE_UNICODE_ENVIRONMENT it would be read as
    // 8-bit text.
    if (!CreateProcessAsUserW(token.get(), nullptr, pszCmdLine, nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                              environment.get(), nullptr, &si, &pi)) {
        const DWORD dwErr = GetLastError();
        LOG_FORMAT(0, LOG_DEBUG, "CreateProcessAsCurActiveSession::CreateProcessAsUser failed, sessionid = %d, err = %d",
                   static_cast<int>(dwSessionId), static_cast<int>(dwErr));
        return static_cast<int32_t>(dwErr);
    }
    // The owners close both handles on return. Nothing waits for the process, so 0 means started,
    // not finished.
    util::UniqueHandle process(pi.hProcess);
    util::UniqueHandle thread(pi.hThread);
    LOG_FORMAT(0, LOG_DEBUG, "CreateProcessAsCurActiveSession::CreateProcessAsUser success cmd = %ws", pszCmdLine);
    return 0;
}
