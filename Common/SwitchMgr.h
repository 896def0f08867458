// The switch manager: brings the Windows session of a network's account to the console (or
// disconnects the console session), records the current desktop type, and runs the program
// lists of the profile file.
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
    // Without a console session nothing is connected or disconnected: -5 or -8.
    int32_t SwitchSession(int32_t nType);
    // 0; -1 while no session is attached to the console.
    int32_t DisconnectCurSession();
    // User name of the console session; empty on failure (also while there is none).
    std::wstring GetCurUser();
    // Type of the first account (ascending type) whose user name matches, ignoring ASCII case.
    int32_t GetSwtTypeByCurUser(const std::wstring& strUserName);
    std::wstring GetSectionNameBySwtType(int32_t nType);
    std::map<int32_t, UserInfo> GetUserInfoMap();
    std::wstring GetCurModuleDir();

    // Terminates the profile's process list, then starts nType's program list: 0; -1 without
    // an install folder; -3 when the program list is refused.
    int32_t KillAndExecuteByIni(int32_t nType);
    // Terminates the first running process of each listed image name: 0; -1 for a null path.
    int32_t KillByIni(const wchar_t* pszProfile);
    // Starts nType's programs, hidden, from the folder: 0; -1 for a null profile, Swt_unknow,
    // or a null or empty folder.
    int32_t ExecuteByIni(const wchar_t* pszProfile, int32_t nType, const wchar_t* pszDir);
    // Starts the command line as the user of the console session: 0, or the Windows error of
    // the step that failed (ERROR_CTX_WINSTATION_NOT_FOUND while there is no console session).
    int32_t CreateProcessAsCurActiveSession(wchar_t* pszCmdLine);

    CSwitchMgr(const CSwitchMgr&) = delete;
    CSwitchMgr& operator=(const CSwitchMgr&) = delete;

private:
    static CSwitchMgr* s_pInstance;

    PFN_WinStationConnectW fnWinStationConnect = nullptr;
    PFN_WinStationDisconnect fnWinStationDisconnect = nullptr;
    std::wstring m_strDir;
};
