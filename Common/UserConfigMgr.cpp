#include "UserConfigMgr.h"

#include <array>
#include <climits>

#include "MoxSqlite.h"
#include "NetTypeMgr.h"
#include "Registry.h"
#include "SecretWipe.h"
#include "SwtType.h"
#include "SystemInfo.h"
#include "TextConv.h"
#include "TextHelpers.h"
#include "WipedMap.h"
#include "WipedString.h"
#include "logbook"

namespace {

constexpr const wchar_t* kInstallKey = L"HKLM\\SOFTWARE\\Orlinth\\MOX\\TARVO";
constexpr const wchar_t* kInstallValue = L"InstallDir";
constexpr const wchar_t* kProductSubDir = L"Mox\\Brimwall\\";
constexpr const wchar_t* kDatabaseName = L"vazorizudez.uz";

// Leading white space, an optional sign, then digits up to the first other character; no
// digits give 0. A number beyond 32 bits names no network.
int32_t ParseDesktopType(const std::string& text)
{
    // Examples: " 2" gives 2, "-12abc" gives -12 and "abc" gives 0, which is not Swt_unknow.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) bNegative = text[i++] == '-';
    long long llValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        llValue = llValue * 10 + (text[i] - '0');
        // Testing after each digit keeps llValue far from overflowing on long input. The bound is
        // 2147483648, one above INT_MAX, so that -2147483648 still gets through; the same number
        // without a minus sign is turned away after the loop.
        if (llValue > static_cast<long long>(INT_MAX) + 1) return Swt_unknow;
    }
    if (bNegative) llValue = -llValue;
    if (llValue > INT_MAX || llValue < INT_MIN) return Swt_unknow;
    return static_cast<int32_t>(llValue);
}

std::wstring ValueOf(const WipedMap& table, const char* key)
{
    const auto it = table.Map().find(key);
    return it == table.Map().end() ? std::wstring() : AnsiToWide(it->second.c_str());
}

}  // namespace

CUserConfigMgr* CUserConfigMgr::s_pInstance = nullptr;

CUserConfigMgr* CUserConfigMgr::GetInstance()
{
    // The pointer is set only after the constructor returns, so nothing the constructor calls may
    // come back here, or it would build instances without end.
    if (!s_pInstance) s_pInstance = new CUserConfigMgr();
    return s_pInstance;
}

CUserConfigMgr::CUserConfigMgr()
{
    // The folder has to be known first: LoadUserInfo and DatabasePath both build on it.
    GetCurModuleDir(&m_strDir);
    LoadUserInfo();
    // Without an install folder there is no database to open: never one of a guessed folder.
    if (!m_strDir.empty()) CMoxSqlite::GetInstance()->InitDB(DatabasePath().c_str());
}

CUserConfigMgr::~CUserConfigMgr() = default;

std::wstring CUserConfigMgr::DatabasePath() const
{
    return m_strDir + kDatabaseName;
}

int32_t CUserConfigMgr::GetCurModuleDir(std::wstring* pstrDir)
{
    if (!pstrDir) return -1;
    std::wstring strInstall;
    RegReadString(kInstallKey, kInstallValue, 7, strInstall, IsOs64Bit());
    // An unset folder must not become one at the root of the drive, where any user may
    // create it and plant a database or a library.
    if (strInstall.empty()) {
        pstrDir->clear();
        return -2;
    }
    const wchar_t cLast = strInstall.back();
    // Either slash counts as an ending: "D:\Apps" and "D:\Apps\" both become
    // "D:\Apps\Mox\Brimwall\".
    if (cLast != L'\\' && cLast != L'/') strInstall += L'\\';
    strInstall += kProductSubDir;
    *pstrDir = strInstall;
    return 0;
}

int32_t CUserConfigMgr::LoadUserInfo()
{
    m_mapUserInfo.clear();
    if (m_strDir.empty()) return 0;

    CMoxSqlite* pStore = CMoxSqlite::GetInstance();
    pStore->InitDB(DatabasePath().c_str());

    // The passwords read from the store are wiped with every other value of their tables.
    std::array<WipedMap, 3> tables;
    const std::array<const char*, 3> netNames = {kStoreNetElec, kStoreNetEmer, kStoreNetNet};
    for (size_t i = 0; i < tables.size(); ++i) pStore->GetAllValues(tables[i].Map(), netNames[i]);

    UserInfo info;
    for (const auto& table : tables) {
        info.strNetName = ValueOf(table, "userinfo");
        info.strUserName = ValueOf(table, "username");
        const WipedString<wchar_t> strPwd(ValueOf(table, "pwd"));
        strPwd.CopyTo(info.strPwd);
        if (info.strUserName.empty()) continue;
        const int32_t nType = CNetTypeMgr::GetInstance()->GetNetTypeByName(info.strNetName, 1);
        if (nType != Swt_unknow) m_mapUserInfo[nType] = info;
    }
    return 0;
}

int32_t CUserConfigMgr::GetSwtType(std::wstring strKey)
{
    // A missing folder reads like a missing key, so the callers' defaults cover both.
    const auto readCommon = [this](const char* key) {
        std::string text;
        if (!m_strDir.empty()) CMoxSqlite::GetInstance()->GetValue(key, text, kStoreCommon);
        return text;
    };
    const auto typeOfName = [](const std::string& text, const wchar_t* defaultName) {
        const std::wstring strName = text.empty() ? defaultName : AnsiToWide(text.c_str());
        return CNetTypeMgr::GetInstance()->GetNetTypeByName(strName, 1);
    };

    // The defaults differ: with nothing stored, "defaultuser" gives the Internet type 3, and other
    // keys give the extranet type 1.
    if (EqualsAsciiNoCase(strKey, L"defaultuser")) return typeOfName(readCommon("defaultuser"), kNetNameNet);

    const std::string strDesktopType = readCommon("desktoptype");
    // A stored value is final even if it is not a number: "abc" gives 0 and "9999999999" gives
    // Swt_unknow, without falling back to "defaultuser".
    if (!strDesktopType.empty()) return ParseDesktopType(strDesktopType);
    return typeOfName(readCommon("defaultuser"), kNetNameElec);
}

int32_t CUserConfigMgr::GetUserInfoBySwtType(int32_t nType, UserInfo* pInfo)
{
    if (nType == Swt_unknow) {
        LOG_FORMAT(0, LOG_DEBUG, "swtType is Swt_unknow");
        return -1;
    }
    // Tested before the map is indexed, so a null pointer adds no empty entry.
    if (!pInfo) return -2;
    *pInfo = m_mapUserInfo[nType];
    return 0;
}

int32_t CUserConfigMgr::UpdateConfig(int32_t nType, bool bPickOther)
{
    int32_t nValue = nType;
    // The map runs in ascending order and the last other type wins: with 1, 2 and 3 stored, 3
    // picks 2 and 1 picks 3. With no other type stored, nType itself is kept.
    if (bPickOther)
        for (const auto& entry : m_mapUserInfo)
            if (entry.first != nType) nValue = entry.first;
    if (m_strDir.empty()) return -1;
    CMoxSqlite::GetInstance()->SetValue("desktoptype", std::to_string(nValue).c_str(), kStoreCommon);
    return 0;
}

std::map<int32_t, UserInfo> CUserConfigMgr::GetUserInfoMap()
{
    return m_mapUserInfo;
}

int32_t CUserConfigMgr::GetCommonUserInfo(UserInfo* pInfo)
{
    if (!pInfo) return -1;
    std::string strUserName, strPwd;
    WipeOnExit<char> wipePwd(strPwd);
    if (!m_strDir.empty()) {
        CMoxSqlite* pStore = CMoxSqlite::GetInstance();
        pStore->GetValue("username", strUserName, kStoreCommon);
        pStore->GetValue("pwd", strPwd, kStoreCommon);
    }
    pInfo->strUserName = AnsiToWide(strUserName.c_str());
    const WipedString<wchar_t> strWidePwd(AnsiToWide(strPwd.c_str()));
    strWidePwd.CopyTo(pInfo->strPwd);
    return 0;
}

int32_t CUserConfigMgr::CompareUserInfo(const UserInfo& a, const UserInfo& b)
{
    // Both comparisons are exact, letter case included, and the network name plays no part.
    if (a.strUserName != b.strUserName) return -1;
    if (a.strPwd != b.strPwd) return -2;
    return 0;
}
