#include "SwitchMgr.h"

#include <wtsapi32.h>

#include "NetTypeMgr.h"
#include "SwtType.h"
#include "UserConfigMgr.h"
#include "WtsMemory.h"
#include "logbook"

namespace {

bool EqualsAsciiNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size()) return false;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

CSwitchMgr* CSwitchMgr::s_pInstance = nullptr;

CSwitchMgr* CSwitchMgr::GetInstance()
{
    if (!s_pInstance) s_pInstance = new CSwitchMgr();
    return s_pInstance;
}

CSwitchMgr::CSwitchMgr()
{
    // LogonUI runs from the system folder, which its loader searches first. The library
    // stays loaded for the life of the process.
    if (HMODULE hWinsta = LoadLibraryW(L"winsta.dll")) {
        fnWinStationConnect = reinterpret_cast<PFN_WinStationConnectW>(
            reinterpret_cast<void*>(GetProcAddress(hWinsta, "WinStationConnectW")));
        fnWinStationDisconnect = reinterpret_cast<PFN_WinStationDisconnect>(
            reinterpret_cast<void*>(GetProcAddress(hWinsta, "WinStationDisconnect")));
    }
    if (CUserConfigMgr::GetInstance()->GetCurModuleDir(&m_strDir) != 0)
        LOG_FORMAT(0, LOG_DEBUG, "GetCurModuleDir failed");
}

CSwitchMgr::~CSwitchMgr() = default;

bool CSwitchMgr::IsAnyLogonNetUser()
{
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
    if (pConfig->GetUserInfoBySwtType(nType, &account) != 0) {
        LOG_FORMAT(0, LOG_DEBUG, "GetUserInfoBySwtType failed");
        return -2;
    }

    const DWORD dwCurSessionId = WTSGetActiveConsoleSessionId();
    const int32_t nSwtSessionId = CNetTypeMgr::GetInstance()->GetSessionIdByUserName(account.strUserName);

    if (nSwtSessionId == -1) {
        if (pConfig->UpdateConfig(nType, false) != 0) {
            const DWORD dwErr = GetLastError();
            LOG_FORMAT(0, LOG_DEBUG, "UpdateConfig failed, nerr = %d", static_cast<int>(dwErr));
            return -6;
        }
        if (DisconnectCurSession() != 0) return -5;
        return 0;
    }

    // The password goes to the connect and nowhere else.
    if (fnWinStationConnect(nullptr, static_cast<ULONG>(nSwtSessionId), dwCurSessionId,
                            account.strPwd.c_str(), TRUE)) {
        if (pConfig->UpdateConfig(nType, false) != 0) {
            const DWORD dwErr = GetLastError();
            LOG_FORMAT(0, LOG_DEBUG, "UpdateConfig failed, nerr = %d", static_cast<int>(dwErr));
            return -5;
        }
        return 0;
    }

    LOG_FORMAT(0, LOG_DEBUG,
               "fnWinStationConnect failed and change way, nSwtSessionId = %d, curSessionId = %d",
               static_cast<int>(nSwtSessionId), static_cast<int>(dwCurSessionId));
    if (pConfig->UpdateConfig(nType, false) != 0) {
        const DWORD dwErr = GetLastError();
        LOG_FORMAT(0, LOG_DEBUG, "UpdateConfig failed, nerr = %d", static_cast<int>(dwErr));
        return -7;
    }
    if (DisconnectCurSession() != 0) return -8;
    return 0;
}

int32_t CSwitchMgr::DisconnectCurSession()
{
    if (fnWinStationDisconnect) fnWinStationDisconnect(nullptr, WTSGetActiveConsoleSessionId(), TRUE);
    return 0;
}

std::wstring CSwitchMgr::GetCurUser()
{
    LPWSTR pRawName = nullptr;
    DWORD cbName = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTSGetActiveConsoleSessionId(),
                                     WTSUserName, &pRawName, &cbName)) {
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
    for (const auto& entry : GetUserInfoMap()) {
        const std::wstring& strAccountUser = entry.second.strUserName;
        LOG_FORMAT(0, LOG_DEBUG, "compare user1 = %ws, curuser = %ws", strAccountUser.c_str(),
                   strUserName.c_str());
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
