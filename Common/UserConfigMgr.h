// The user configuration manager: the product's install folder, the stored account of each
// network, the current desktop type, all read through the configuration store.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "UserInfo.h"

class CUserConfigMgr {
public:
    // The one instance, created by the first call; never freed.
    static CUserConfigMgr* GetInstance();

    CUserConfigMgr();
    ~CUserConfigMgr();

    // The install folder (ending in a backslash) into *pstrDir: 0; -1 for a null pointer;
    // -2, with *pstrDir emptied, when the registry names no install folder.
    int32_t GetCurModuleDir(std::wstring* pstrDir);
    // Loads the accounts of the three network tables, filed by their "userinfo". Always 0.
    int32_t LoadUserInfo();
    // The current switch type: by "defaultuser" for that key (any letter case), else by
    // "desktoptype" falling back to "defaultuser".
    int32_t GetSwtType(std::wstring strKey);
    // The account of nType into *pInfo (an empty one, added to the map, when none is stored):
    // 0; -1 for Swt_unknow; -2 for a null pointer.
    int32_t GetUserInfoBySwtType(int32_t nType, UserInfo* pInfo);
    // Records nType (or, with bPickOther, the largest other stored type) as "desktoptype":
    // 0; -1 when there is no install folder and so nothing can be recorded.
    int32_t UpdateConfig(int32_t nType, bool bPickOther);
    std::map<int32_t, UserInfo> GetUserInfoMap();
    // The shared account of "common" into *pInfo (its network name untouched): 0; -1 for a
    // null pointer.
    int32_t GetCommonUserInfo(UserInfo* pInfo);
    // -1 when the user names differ, else -2 when the passwords differ, else 0.
    int32_t CompareUserInfo(const UserInfo& a, const UserInfo& b);

    CUserConfigMgr(const CUserConfigMgr&) = delete;
    CUserConfigMgr& operator=(const CUserConfigMgr&) = delete;

private:
    std::wstring DatabasePath() const;

    static CUserConfigMgr* s_pInstance;

    std::map<int32_t, UserInfo> m_mapUserInfo;
    std::wstring m_strDir;
};
