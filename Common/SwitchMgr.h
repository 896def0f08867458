// The switch manager: brings the Windows session of a network's account to the console (or
// disconnects the console session) and records the current desktop type.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "UserInfo.h"

// The entry points of "winsta.dll"; the platform headers do not declare them.
using PFN_WinStationConnectW = BOOLEAN(WINAPI*)(HANDLE hServer, ULONG ulSessionId,
                                                ULONG ulTargetSessionId, PCWSTR pszPassword,
                                                BOOLEAN bWait);
using PFN_WinStationDisconnect = BOOLEAN(WINAPI*)(HANDLE hServer, ULONG ulSessionId, BOOLEAN bWait);

class CSwitchMgr {
public:
    // The one instance, created by the first call; never freed.
    static CSwitchMgr* GetInstance();

    CSwitchMgr();
    ~CSwitchMgr();

    // True when a stored account has a Windows session now.
    bool IsAnyLogonNetUser();
    // Connects the session of nType's account to the console, or records the type and
    // disconnects the console session: 0, or the negative code of the step that failed.
    int32_t SwitchSession(int32_t nType);
    int32_t DisconnectCurSession();
    // User name of the console session; empty on failure.
    std::wstring GetCurUser();
    // Type of the first account (ascending type) whose user name matches, ignoring ASCII case.
    int32_t GetSwtTypeByCurUser(const std::wstring& strUserName);
    std::wstring GetSectionNameBySwtType(int32_t nType);
    std::map<int32_t, UserInfo> GetUserInfoMap();
    std::wstring GetCurModuleDir();

    CSwitchMgr(const CSwitchMgr&) = delete;
    CSwitchMgr& operator=(const CSwitchMgr&) = delete;

private:
    static CSwitchMgr* s_pInstance;

    PFN_WinStationConnectW fnWinStationConnect = nullptr;
    PFN_WinStationDisconnect fnWinStationDisconnect = nullptr;
    std::wstring m_strDir;
};
