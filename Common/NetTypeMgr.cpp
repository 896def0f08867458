/*
 * Two lookups share this singleton but age differently. The name-to-type map is filled once by the
 * constructor and then only read, while the user-to-session map is rebuilt from Windows on every
 * user lookup, because session ids change as people log on and off. GetInstance fills the session
 * map once as well, so it is usable straight after creation.
 */
#include "NetTypeMgr.h"

#include <windows.h>
#include <wtsapi32.h>

#include "SwtType.h"
#include "WtsMemory.h"
#include "logbook"

CNetTypeMgr* CNetTypeMgr::s_pInstance = nullptr;

CNetTypeMgr* CNetTypeMgr::GetInstance()
{
    if (!s_pInstance) {
        s_pInstance = new CNetTypeMgr();
        s_pInstance->RefreshSessionList();
    }
    return s_pInstance;
}

CNetTypeMgr::CNetTypeMgr()
    : m_mapNetType{{kNetNameElec, Swt_elec}, {kNetNameEmer, Swt_emer}, {kNetNameNet, Swt_net}}
{
}

CNetTypeMgr::~CNetTypeMgr() = default;

bool CNetTypeMgr::RefreshSessionList()
{
    // Clearing comes before the enumeration, so a failed one leaves an empty map and lookups give
    // -1 instead of an outdated session id.
    m_mapSession.clear();

    WTS_SESSION_INFOW* pRawSessions = nullptr;
    DWORD dwCount = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &pRawSessions, &dwCount))
        return true;
    WtsMemory<WTS_SESSION_INFOW> sessions(pRawSessions);

    for (DWORD i = 0; i < dwCount; ++i) {
        const DWORD dwSessionId = sessions.get()[i].SessionId;
        LPWSTR pRawName = nullptr;
        DWORD cbName = 0;
        if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, dwSessionId, WTSUserName,
                                         &pRawName, &cbName))
            continue;
        WtsMemory<WCHAR> name(pRawName);
        if (!name || !name.get()[0]) continue;  // no user logged on in this session

        const std::wstring strName(name.get());
        LOG_FORMAT(0, LOG_DEBUG, "add session list, username = %ws, sessionid = %d",
                   strName.c_str(), static_cast<int>(dwSessionId));
        // A user with several sessions keeps the one enumerated last: sessions 2 and 5, in that
        // order, leave 5.
        m_mapSession[strName] = static_cast<int32_t>(dwSessionId);
    }
    return true;
}

int32_t CNetTypeMgr::GetSessionIdByUserName(const std::wstring& strUserName)
{
    RefreshSessionList();
    // The user name must match exactly, letter case included.
    const auto it = m_mapSession.find(strUserName);
    return it == m_mapSession.end() ? -1 : it->second;
}

int32_t CNetTypeMgr::GetNetTypeByName(const std::wstring& strName, int32_t nMode)
{
    if (nMode != 1) return Swt_unknow;
    const auto it = m_mapNetType.find(strName);
    return it == m_mapNetType.end() ? Swt_unknow : it->second;
}
