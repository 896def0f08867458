// Network display names to switch types, and user names to the sessions of the local
// server (reported by the wtsapi32 stand-in beside this program).
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "NetTypeMgr.h"
#include "SessionStandinAccess.h"
#include "SwtType.h"

// Besides the three exact names, the cases cover a blank before or after, a shortened name, a
// doubled one and the empty name. None may be trimmed or matched in part: the name that gives
// Swt_net in mode 1 gives Swt_unknow in modes 0 and 2.
TEST(NetTypeMgr, NetTypeByNameIsExactAndOnlyInModeOne)
{
    const struct {
        const wchar_t* name;
        int mode;
        int type;
    } cases[] = {
        {L"电子政务外网", 1, Swt_elec}, {L"应急指挥网", 1, Swt_emer}, {L"互联网", 1, Swt_net},
        {L"互联网", 0, Swt_unknow},     {L"互联网", 2, Swt_unknow},  {L"", 1, Swt_unknow},
        {L"互联网 ", 1, Swt_unknow},    {L" 互联网", 1, Swt_unknow}, {L"互联", 1, Swt_unknow},
        {L"互联网互联网", 1, Swt_unknow}, {L"common", 1, Swt_unknow},
    };
    CNetTypeMgr mgr;
    for (const auto& c : cases) EXPECT_EQ(c.type, mgr.GetNetTypeByName(c.name, c.mode)) << c.mode;
}

TEST(NetTypeMgr, SessionMapKeepsLastSessionOfEachUserAndSkipsSessionsWithoutUser)
{
    // Sessions 1 and 3 have an empty name and 7 a null one. alice appears twice, so session 5 has
    // to replace session 2.
    SetSessions({{1, L""}, {2, L"alice"}, {3, L""}, {5, L"alice"}, {7, nullptr}, {9, L"Bob"}});
    // The capture starts before the first refresh, or the line counts below would fall short.
    LogCapture log;
    CNetTypeMgr mgr;
    ASSERT_TRUE(mgr.RefreshSessionList());

    EXPECT_EQ(5, mgr.GetSessionIdByUserName(L"alice"));
    EXPECT_EQ(9, mgr.GetSessionIdByUserName(L"Bob"));
    // Names are compared with case, so neither changed spelling finds a session.
    EXPECT_EQ(-1, mgr.GetSessionIdByUserName(L"Alice"));
    EXPECT_EQ(-1, mgr.GetSessionIdByUserName(L"bob"));
    EXPECT_EQ(-1, mgr.GetSessionIdByUserName(L""));
    EXPECT_EQ(0, OutstandingWtsBlocks()) << "every name and the session array go back";

    // Six refreshes: one explicit, five lookups. One line per listed session and refresh.
    EXPECT_EQ(6, log.Count("add session list, username = alice, sessionid = 2"));
    EXPECT_EQ(6, log.Count("add session list, username = alice, sessionid = 5"));
    EXPECT_EQ(6, log.Count("add session list, username = Bob, sessionid = 9"));
    // Three sessions with a user times six refreshes makes 18, so the sessions without a user log
    // nothing.
    EXPECT_EQ(18u, log.Messages().size());
}

TEST(NetTypeMgr, EveryLookupSeesTheSessionsOfThatMoment)
{
    SetSessions({});
    LogCapture log;
    // Unlike the plain object in the previous test, GetInstance refreshes while creating the
    // instance. The count of 1 therefore needs an instance not created before and no earlier
    // enumeration in this process.
    CNetTypeMgr* pMgr = CNetTypeMgr::GetInstance();
    EXPECT_EQ(pMgr, CNetTypeMgr::GetInstance());
    EXPECT_EQ(1u, EnumerateCalls()) << "the first instance fills its list";

    EXPECT_EQ(-1, pMgr->GetSessionIdByUserName(L"carol"));
    SetSessions({{4, L"carol"}});
    EXPECT_EQ(4, pMgr->GetSessionIdByUserName(L"carol"));
    SetSessions({});
    EXPECT_EQ(-1, pMgr->GetSessionIdByUserName(L"carol"));
    // One enumeration for the creation and one for each of the three lookups; SetSessions doesn't
    // restart the count.
    EXPECT_EQ(4u, EnumerateCalls());
    // Only the middle lookup had a session to list. Reading the messages stops the log, so it
    // comes last.
    EXPECT_EQ(std::vector<std::string>{"add session list, username = carol, sessionid = 4"}, log.Messages());
}

// The lookup takes the wide name, but the log holds its bytes in the system code page, so the
// expected line holds only where that page is 936.
TEST(NetTypeMgr, UserNamesAreLoggedInTheSystemCodePage)
{
    SetSessions({{3, L"张三"}});
    LogCapture log;
    CNetTypeMgr mgr;
    EXPECT_EQ(3, mgr.GetSessionIdByUserName(L"张三"));
    // 张三 in code page 936
    EXPECT_EQ(1, log.Count("add session list, username = \xD5\xC5\xC8\xFD, sessionid = 3"));
}
