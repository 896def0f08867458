// Session switching when "winsta.dll" cannot be loaded (Wine is told to refuse it).
#include <gtest/gtest.h>

#include "ConfigDatabase.h"
#include "InstallFolder.h"
#include "LogCapture.h"
#include "SwitchMgr.h"
#include "SwtType.h"

// Both switch calls must fail with -1 and leave the stored desktop type alone, while disconnecting
// still reports 0.
TEST(SwitchWithoutWinsta, SwitchRefusesEveryTypeAndChangesNothing)
{
    InstallFolder install(CurrentTestName());
    ConfigDatabase db(install.DatabasePath());
    db.Put("common", L"desktoptype", L"1");
    // The Internet account exists, so the refusal of Swt_net cannot be put down to a missing
    // account.
    db.PutAccount("userinfo_net", L"互联网", L"netuser", L"pw-net");
    LogCapture log;

    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    EXPECT_EQ(-1, pSwitch->SwitchSession(Swt_net));
    EXPECT_EQ(-1, pSwitch->SwitchSession(Swt_emer));
    EXPECT_EQ(0, pSwitch->DisconnectCurSession());
    EXPECT_EQ(L"1", db.Get("common", L"desktoptype"));
    // One line for each refused switch; the disconnect adds none.
    EXPECT_EQ(2, log.Count("fnWinStationConnect is null or swtType is Swt_unknow"));
}
