// Session switching against the wtsapi32 and winsta stand-ins beside this program: the
// first reports the sessions each case chooses, the second records every connect and
// disconnect. The console session is the first stand-in's (kernel32's answer, through this
// program's import pointer): 1, as in Wine, unless a case changes it; this program runs in
// session 1 too. Every case runs in its own process, so the managers' single instances start
// afresh; InstallDir is machine-wide, so the cases hold the resource lock "install_dir".
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>

#include "ConfigDatabase.h"
#include "InstallFolder.h"
#include "LogCapture.h"
#include "SessionStandinAccess.h"
#include "SwitchMgr.h"
#include "SwtType.h"
#include "TestPaths.h"
#include "UserConfigMgr.h"

extern "C" {
// Calls to an imported function go through a pointer named __imp_ and the function's name. With
// this definition the linker needs none from the import library, so code linked into this program
// asks ConsoleSessionId, while DLLs keep their own imports. extern "C" keeps the name undecorated.
decltype(&WTSGetActiveConsoleSessionId) __imp_WTSGetActiveConsoleSessionId = ConsoleSessionId;
}

namespace {

constexpr ULONG kConsole = 1;

// Starts each case with type 1 stored, so that a recorded switch shows as a change to 2 or 3.
// m_install must stay declared before m_db, which opens a database at a path taken from it.
class Switch : public testing::Test {
protected:
    Switch() : m_install(CurrentTestName()), m_db(m_install.DatabasePath())
    {
        m_db.Put("common", L"desktoptype", L"1");
    }

    // Called before the first GetInstance, so the accounts are there whether the manager reads
    // them when created or later. The sections belong to types 1, 2 and 3 in this order.
    void StoreThreeAccounts()
    {
        m_db.PutAccount("userinfo_elec", L"电子政务外网", L"elecuser", L"pw-elec");
        m_db.PutAccount("userinfo_emer", L"应急指挥网", L"emeruser", L"pw-emer");
        m_db.PutAccount("userinfo_net", L"互联网", L"netuser", L"S3cret-net");
    }

    InstallFolder m_install;
    ConfigDatabase m_db;
    LogCapture m_log;
};

// Checks one connect in full: ulSession is the session to be shown, ulTarget the one whose place
// it takes, and the password is that of the account. A null server means this machine.
void ExpectConnect(const StandinWinstaCall& call, ULONG ulSession, ULONG ulTarget, const wchar_t* pszPassword)
{
    EXPECT_EQ(StandinConnect, call.nKind);
    EXPECT_EQ(nullptr, call.hServer);
    EXPECT_EQ(ulSession, call.ulSessionId);
    EXPECT_EQ(ulTarget, call.ulTargetSessionId);
    EXPECT_STREQ(pszPassword, call.szPassword);
    EXPECT_TRUE(call.bWait);
}

void ExpectDisconnectOfConsole(const StandinWinstaCall& call)
{
    EXPECT_EQ(StandinDisconnect, call.nKind);
    EXPECT_EQ(nullptr, call.hServer);
    EXPECT_EQ(kConsole, call.ulSessionId);
    EXPECT_TRUE(call.bWait);
}

}  // namespace

// The stand-in lies both beside this program, where the standard search order looks first, and
// in the system folder: the managers take the system folder's.
TEST_F(Switch, WinstaComesFromTheSystemFolderNotFromBesideTheProgram)
{
    // Without a copy beside the program the test would prove nothing, as the system folder's would
    // be found in either case.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((testsupport::ProgramDir() + L"winsta.dll").c_str()));

    // Must come before GetModuleHandleW, which finds only modules already loaded; creating the
    // manager is what brings winsta in.
    CSwitchMgr::GetInstance();
    HMODULE hWinsta = GetModuleHandleW(L"winsta.dll");
    ASSERT_NE(nullptr, hWinsta);
    wchar_t szPath[MAX_PATH], szSystem[MAX_PATH];
    const std::wstring strLoaded(szPath, GetModuleFileNameW(hWinsta, szPath, MAX_PATH));
    EXPECT_EQ(std::wstring(szSystem, GetSystemDirectoryW(szSystem, MAX_PATH)) + L"\\winsta.dll", strLoaded);
}

TEST_F(Switch, NoStoredAccountMeansNoLogonUserWithoutAskingForSessions)
{
    // A session with a user is there on purpose: the answer is no because no account is stored,
    // and the sessions are not even enumerated.
    SetSessions({{1, L"someone"}});
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    EXPECT_EQ(pSwitch, CSwitchMgr::GetInstance());
    EXPECT_FALSE(pSwitch->IsAnyLogonNetUser());
    EXPECT_EQ(0u, EnumerateCalls());
}

TEST_F(Switch, AnyLogonNetUserAsksOnceForEachAccount)
{
    StoreThreeAccounts();
    SetSessions({{1, L""}, {4, L"netuser"}});
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    // Taken after the manager exists, so enumerations during its creation do not count. The match
    // belongs to the last account, so all three are asked about, with one enumeration each.
    const DWORD dwBefore = EnumerateCalls();
    EXPECT_TRUE(pSwitch->IsAnyLogonNetUser());
    EXPECT_EQ(3u, EnumerateCalls() - dwBefore);

    // Names of sessions are compared with regard to case: "NETUSER" is not the stored "netuser".
    // GetSwtTypeByCurUser, by contrast, ignores case.
    SetSessions({{1, L""}, {4, L"NETUSER"}, {6, L"stranger"}});
    EXPECT_FALSE(pSwitch->IsAnyLogonNetUser());
}

TEST_F(Switch, UnknownTypeChangesNothing)
{
    StoreThreeAccounts();
    SetSessions({{4, L"netuser"}});
    EXPECT_EQ(-1, CSwitchMgr::GetInstance()->SwitchSession(Swt_unknow));
    EXPECT_TRUE(WinstaCalls().empty());
    EXPECT_EQ(L"1", m_db.Get("common", L"desktoptype"));
    EXPECT_EQ(1, m_log.Count("fnWinStationConnect is null or swtType is Swt_unknow"));
}

// Session 4 is connected to console session 1, and the stored type goes from 1 to 3. The password
// has to reach the connect call but must not appear in the log.
TEST_F(Switch, ConnectsTheSessionOfTheAccountAndRecordsTheType)
{
    StoreThreeAccounts();
    SetSessions({{1, L"elecuser"}, {4, L"netuser"}});
    EXPECT_EQ(0, CSwitchMgr::GetInstance()->SwitchSession(Swt_net));

    const auto calls = WinstaCalls();
    ASSERT_EQ(1u, calls.size());
    ExpectConnect(calls[0], 4, kConsole, L"S3cret-net");
    EXPECT_EQ(L"3", m_db.Get("common", L"desktoptype"));
    EXPECT_FALSE(m_log.AnyLineContains("S3cret-net"));
}

// A refused connect is not an error for the caller: the type is recorded, the console is
// disconnected instead, and the result is still 0. The order of the two calls is checked as well.
TEST_F(Switch, FailedConnectRecordsTheTypeAndDisconnectsTheConsole)
{
    StoreThreeAccounts();
    SetSessions({{1, L"elecuser"}, {4, L"netuser"}});
    FailConnects(ERROR_ACCESS_DENIED);
    EXPECT_EQ(0, CSwitchMgr::GetInstance()->SwitchSession(Swt_net));

    const auto calls = WinstaCalls();
    ASSERT_EQ(2u, calls.size());
    ExpectConnect(calls[0], 4, kConsole, L"S3cret-net");
    ExpectDisconnectOfConsole(calls[1]);
    EXPECT_EQ(L"3", m_db.Get("common", L"desktoptype"));
    EXPECT_EQ(1, m_log.Count("fnWinStationConnect failed and change way, nSwtSessionId = 4, curSessionId = 1"));
    EXPECT_FALSE(m_log.AnyLineContains("S3cret-net"));
}

// There is no shortcut for a user who is already at the console: session 1 is connected to session
// 1, and the type is recorded as usual.
TEST_F(Switch, ConnectToTheConsoleSessionItselfIsStillCalled)
{
    StoreThreeAccounts();
    SetSessions({{1, L"emeruser"}});
    EXPECT_EQ(0, CSwitchMgr::GetInstance()->SwitchSession(Swt_emer));
    const auto calls = WinstaCalls();
    ASSERT_EQ(1u, calls.size());
    ExpectConnect(calls[0], kConsole, kConsole, L"pw-emer");
    EXPECT_EQ(L"2", m_db.Get("common", L"desktoptype"));
}

// With no session to connect, the disconnect is the only call made, and the result is 0 as after a
// connect.
TEST_F(Switch, AccountWithoutSessionRecordsTheTypeAndDisconnectsTheConsole)
{
    StoreThreeAccounts();
    SetSessions({{1, L"elecuser"}});
    EXPECT_EQ(0, CSwitchMgr::GetInstance()->SwitchSession(Swt_emer));
    const auto calls = WinstaCalls();
    ASSERT_EQ(1u, calls.size());
    ExpectDisconnectOfConsole(calls[0]);
    EXPECT_EQ(L"2", m_db.Get("common", L"desktoptype"));
}

TEST_F(Switch, TypeWithoutAccountIsSwitchedToLikeAnAccountWithoutSession)
{
    m_db.PutAccount("userinfo_net", L"互联网", L"netuser", L"S3cret-net");
    SetSessions({{1, L"netuser"}});
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    EXPECT_EQ(0, pSwitch->SwitchSession(Swt_emer));
    const auto calls = WinstaCalls();
    ASSERT_EQ(1u, calls.size());
    ExpectDisconnectOfConsole(calls[0]);
    EXPECT_EQ(L"2", m_db.Get("common", L"desktoptype"));
    // A type without a stored account still has an entry in the map, with an empty user name.
    // Callers must test the name, not whether the key exists.
    const auto accounts = pSwitch->GetUserInfoMap();
    ASSERT_EQ(1u, accounts.count(Swt_emer));
    EXPECT_EQ(L"", accounts.at(Swt_emer).strUserName);
}

TEST_F(Switch, DisconnectCurSessionDisconnectsTheConsole)
{
    EXPECT_EQ(0, CSwitchMgr::GetInstance()->DisconnectCurSession());
    const auto calls = WinstaCalls();
    ASSERT_EQ(1u, calls.size());
    ExpectDisconnectOfConsole(calls[0]);
}

TEST_F(Switch, CurUserIsTheUserOfTheConsoleSession)
{
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    SetSessions({{1, L"alice"}, {2, L"bob"}});
    EXPECT_EQ(L"alice", pSwitch->GetCurUser());
    SetSessions({{1, L""}, {2, L"bob"}});
    EXPECT_EQ(L"", pSwitch->GetCurUser());
    // A null name makes the query itself fail, with error 5, unlike the empty name before it. Both
    // give an empty result, so only the log tells them apart. No session buffer may stay unfreed.
    SetSessions({{1, nullptr}});
    EXPECT_EQ(L"", pSwitch->GetCurUser());
    EXPECT_EQ(0, OutstandingWtsBlocks());

    EXPECT_EQ(1, m_log.Count("curUser = alice"));
    EXPECT_EQ(1, m_log.Count("curUser = "));
    EXPECT_EQ(1, m_log.Count("WTSQuerySessionInformation failed, nerr = 5"));
}

// Accounts are compared in order of type until one fits. "Bob" (type 2) matches "BOB", so "bob"
// (type 3) is never compared, which the three expected log lines show.
TEST_F(Switch, SwtTypeByCurUserIgnoresAsciiCaseAndTheLowerTypeWins)
{
    m_db.PutAccount("userinfo_elec", L"电子政务外网", L"ann", L"p1");
    m_db.PutAccount("userinfo_emer", L"应急指挥网", L"Bob", L"p2");
    m_db.PutAccount("userinfo_net", L"互联网", L"bob", L"p3");
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    EXPECT_EQ(Swt_emer, pSwitch->GetSwtTypeByCurUser(L"BOB"));
    EXPECT_EQ(std::vector<std::string>({"compare user1 = ann, curuser = BOB", "compare user1 = Bob, curuser = BOB",
                                        "compare ok user1 = Bob, curuser = BOB"}),
              m_log.Messages());
}

TEST_F(Switch, SwtTypeByCurUserFindsNoAccountForAStranger)
{
    m_db.PutAccount("userinfo_elec", L"电子政务外网", L"ann", L"p1");
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    // "anne" begins with the stored "ann", so a comparison of the first characters alone would
    // wrongly match.
    EXPECT_EQ(Swt_unknow, pSwitch->GetSwtTypeByCurUser(L"anne"));
    EXPECT_EQ(Swt_unknow, pSwitch->GetSwtTypeByCurUser(L""));
}

TEST_F(Switch, EachTypeHasItsProfileSectionAndAnyOtherTypeHasQuit)
{
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    const struct {
        int type;
        const wchar_t* section;
    } cases[] = {{1, L"ELECEXECUTE"}, {2, L"EMERCEXECUTE"}, {3, L"NETCEXECUTE"},
                 {0, L"QUIT"},        {4, L"QUIT"},         {100, L"QUIT"}, {-1, L"QUIT"}};
    for (const auto& c : cases) EXPECT_EQ(c.section, pSwitch->GetSectionNameBySwtType(c.type));
}

TEST_F(Switch, ModuleDirIsTheInstalledProductFolder)
{
    EXPECT_EQ(m_install.ProductDir(), CSwitchMgr::GetInstance()->GetCurModuleDir());
}

// Without an install folder the type cannot be recorded, and the console stays connected.
TEST(SwitchWithoutInstallFolder, RecordingFailsAndNothingIsDisconnected)
{
    DeleteInstallDirValue();
    LogCapture log;
    SetSessions({{1, L"someone"}});
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    EXPECT_EQ(L"", pSwitch->GetCurModuleDir());
    // Recording comes before the console is touched, so its failure ends the switch with -6 and
    // leaves the user's screen as it was.
    EXPECT_EQ(-6, pSwitch->SwitchSession(Swt_net));
    EXPECT_TRUE(WinstaCalls().empty());
    EXPECT_EQ(1, log.Count("GetCurModuleDir failed"));
    int nRecordingFailures = 0;
    for (const auto& message : log.Messages())
        if (message.rfind("UpdateConfig failed, nerr = ", 0) == 0) ++nRecordingFailures;
    EXPECT_EQ(1, nRecordingFailures);
}

// Windows refuses a session user's token while nobody is logged on at the console.
TEST(SwitchConsoleStart, NoUserAtTheConsoleReportsTheTokenError)
{
    DeleteInstallDirValue();
    // The user in session 2 must not be taken in place of the missing one at the console.
    SetSessions({{1, L""}, {2, L"bob"}});
    LogCapture log;
    wchar_t szCmd[] = L"\"C:\\windows\\system32\\cmd.exe\" /c exit";
    EXPECT_EQ(ERROR_NO_TOKEN, CSwitchMgr::GetInstance()->CreateProcessAsCurActiveSession(szCmd));
    EXPECT_EQ(1, log.Count("CreateProcessAsCurActiveSession::WTSQueryUserToken failed, sessionid = 1, err = 1008"));
}

// With no session attached to the console, WTSGetActiveConsoleSessionId answers 0xFFFFFFFF,
// which the session calls would take for this process's own session (1 here).
class SwitchWithoutConsole : public Switch {
protected:
    // Runs after the base constructor and before the test body, so each case starts without a
    // console. The log prints this session number as a signed value, -1.
    SwitchWithoutConsole() { SetConsoleSession(0xFFFFFFFF); }
};

TEST_F(SwitchWithoutConsole, NothingIsConnectedOrDisconnected)
{
    StoreThreeAccounts();
    SetSessions({{1, L"elecuser"}, {4, L"netuser"}});
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();

    // The type is recorded although the switch fails. The results differ by path: -8 when the
    // account has a session, -5 when it has none. Both paths also try the disconnect, which with
    // the direct call makes the three log lines counted below.
    EXPECT_EQ(-8, pSwitch->SwitchSession(Swt_net)) << "the account has a session";
    EXPECT_EQ(L"3", m_db.Get("common", L"desktoptype"));
    EXPECT_EQ(-5, pSwitch->SwitchSession(Swt_emer)) << "the account has none";
    EXPECT_EQ(L"2", m_db.Get("common", L"desktoptype"));
    EXPECT_EQ(-1, pSwitch->DisconnectCurSession());

    EXPECT_TRUE(WinstaCalls().empty());
    EXPECT_EQ(1, m_log.Count("fnWinStationConnect failed and change way, nSwtSessionId = 4, curSessionId = -1"));
    EXPECT_EQ(3, m_log.Count("DisconnectCurSession failed, no console session"));
}

TEST_F(SwitchWithoutConsole, NoConsoleUserAndNothingStarted)
{
    SetSessions({{1, L"alice"}});
    CSwitchMgr* pSwitch = CSwitchMgr::GetInstance();
    // "alice" is in session 1, where this program runs too. Her name would come back if the
    // missing console session were taken for the caller's own.
    EXPECT_EQ(L"", pSwitch->GetCurUser());
    wchar_t szCmd[] = L"\"C:\\windows\\system32\\cmd.exe\" /c exit";
    EXPECT_EQ(ERROR_CTX_WINSTATION_NOT_FOUND, pSwitch->CreateProcessAsCurActiveSession(szCmd));

    EXPECT_EQ(1, m_log.Count("WTSQuerySessionInformation failed, nerr = 7022"));
    EXPECT_EQ(1, m_log.Count("CreateProcessAsCurActiveSession::WTSQueryUserToken failed, sessionid = -1, err = 7022"));
    EXPECT_EQ(0, OutstandingWtsBlocks());
}
