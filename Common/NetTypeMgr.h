// The network-type manager: maps a network display name to its switch type, and a Windows
// user name to the session in which that user is logged on.
#pragma once
#include <cstdint>
#include <map>
#include <string>

class CNetTypeMgr {
public:
    // The one instance, created (and its session list filled) by the first call; never freed.
    static CNetTypeMgr* GetInstance();

    CNetTypeMgr();
    ~CNetTypeMgr();

    // Rebuilds the user-to-session map from the sessions of the local server. Always true.
    bool RefreshSessionList();
    // Refreshes, then gives the user's session id, or -1 when the user has no session.
    int32_t GetSessionIdByUserName(const std::wstring& strUserName);
    // Mode 1 is the only mode: an exact, case-sensitive match of one of the three names.
    // Anything else gives Swt_unknow.
    int32_t GetNetTypeByName(const std::wstring& strName, int32_t nMode);

    CNetTypeMgr(const CNetTypeMgr&) = delete;
    CNetTypeMgr& operator=(const CNetTypeMgr&) = delete;

private:
    static CNetTypeMgr* s_pInstance;

    std::map<std::wstring, int32_t> m_mapNetType;
    std::map<std::wstring, int32_t> m_mapSession;
};
