// The install folder is read in the 64-bit registry view exactly on a 64-bit system: this
// program's imports of RegOpenKeyExW and GetNativeSystemInfo point at recorders that pass
// every call on to Wine's own, the second with the processor architecture of the case.
// InstallDir is machine-wide: resource lock "install_dir".
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstallFolder.h"
#include "LogCapture.h"
#include "PlatformFunction.h"
#include "UserConfigMgr.h"

namespace {

std::vector<REGSAM> g_installKeyOpens;  // rights of each open of the install key
int g_nArchitecture = -1;               // -1: the real one

LSTATUS WINAPI SpyRegOpenKeyExW(HKEY hKey, LPCWSTR pszSubkey, DWORD dwOptions, REGSAM rights, PHKEY phResult)
{
    static decltype(&RegOpenKeyExW) real;
    if (hKey == HKEY_LOCAL_MACHINE && pszSubkey && lstrcmpiW(pszSubkey, L"SOFTWARE\\Orlinth\\MOX\\TARVO") == 0)
        g_installKeyOpens.push_back(rights);
    return standins::PlatformFunction(real, L"advapi32.dll", "RegOpenKeyExW")(hKey, pszSubkey, dwOptions, rights, phResult);
}

void WINAPI SpyGetNativeSystemInfo(LPSYSTEM_INFO pInfo)
{
    static decltype(&GetNativeSystemInfo) real;
    standins::PlatformFunction(real, L"kernel32.dll", "GetNativeSystemInfo")(pInfo);
    if (g_nArchitecture >= 0) pInfo->wProcessorArchitecture = static_cast<WORD>(g_nArchitecture);
}

}  // namespace

extern "C" {
decltype(&RegOpenKeyExW) __imp_RegOpenKeyExW = SpyRegOpenKeyExW;
decltype(&GetNativeSystemInfo) __imp_GetNativeSystemInfo = SpyGetNativeSystemInfo;
}

TEST(InstallDirView, SixtyFourBitViewExactlyOnASixtyFourBitSystem)
{
    InstallFolder install(CurrentTestName());
    LogCapture log;
    CUserConfigMgr mgr;
    const struct {
        int nArchitecture;
        REGSAM view;
    } cases[] = {
        {PROCESSOR_ARCHITECTURE_AMD64, KEY_WOW64_64KEY},
        {PROCESSOR_ARCHITECTURE_IA64, KEY_WOW64_64KEY},
        {PROCESSOR_ARCHITECTURE_INTEL, 0},
    };
    for (const auto& c : cases) {
        g_nArchitecture = c.nArchitecture;
        g_installKeyOpens.clear();
        std::wstring strDir;
        EXPECT_EQ(0, mgr.GetCurModuleDir(&strDir)) << c.nArchitecture;
        EXPECT_EQ(install.ProductDir(), strDir) << c.nArchitecture;
        EXPECT_EQ(std::vector<REGSAM>{KEY_READ | c.view}, g_installKeyOpens) << c.nArchitecture;
    }
    g_nArchitecture = -1;
}
