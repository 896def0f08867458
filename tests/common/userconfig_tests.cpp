// The user configuration manager on a real registry value, a real database file and the
// real store. Every case builds its own installation; InstallDir is machine-wide, so these
// cases hold the resource lock "install_dir".
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>

#include "ConfigDatabase.h"
#include "InstallFolder.h"
#include "LogCapture.h"
#include "SecretHeapSpy.h"
#include "SwtType.h"
#include "UserConfigMgr.h"

namespace {

// Gives the folder that a new manager derives from one InstallDir value. Null removes the value,
// while an empty string stores an empty one; the callers expect an empty folder from both.
std::wstring FolderFor(const wchar_t* pszInstallDir)
{
    if (pszInstallDir)
        SetInstallDirValue(pszInstallDir);
    else
        DeleteInstallDirValue();
    // Built after the registry value is in place, so it cannot have picked up the previous case's
    // value.
    CUserConfigMgr mgr;
    // Filled beforehand so that a failing call has to clear the text: a result left at "stale"
    // would show up in the callers' comparisons.
    std::wstring strDir = L"stale";
    const int nResult = mgr.GetCurModuleDir(&strDir);
    // The text and the return code must agree: an empty folder goes with a negative result, any
    // other folder with zero or more.
    EXPECT_EQ(strDir.empty(), nResult < 0);
    return strDir;
}

// Gives each test its own install folder and database. Tests write their rows through m_db and
// then read them back through a manager, which finds the same database by way of the registry
// value.
class UserConfig : public testing::Test {
protected:
    UserConfig() : m_install(CurrentTestName()), m_db(m_install.DatabasePath()) {}

    std::unique_ptr<CUserConfigMgr> Manager() { return std::make_unique<CUserConfigMgr>(); }

    // Must stay declared before m_db: members are initialised in declaration order and m_db takes
    // its path from m_install. Destruction runs the other way, so the database object goes before
    // the folder.
    InstallFolder m_install;
    ConfigDatabase m_db;
};

}  // namespace

// A backslash is added unless the value already ends in one or in a forward slash, and a forward
// slash is kept as it is: "D:\Apps/" becomes "D:\Apps/Mox\Brimwall\". An empty or absent value
// gives no folder at all, not "\Mox\Brimwall\".
TEST(UserConfigFolder, InstallDirGetsOneSeparatorAndTheProductFolder)
{
    EXPECT_EQ(L"D:\\Apps\\Mox\\Brimwall\\", FolderFor(L"D:\\Apps"));
    EXPECT_EQ(L"D:\\Apps\\Mox\\Brimwall\\", FolderFor(L"D:\\Apps\\"));
    EXPECT_EQ(L"D:\\Apps/Mox\\Brimwall\\", FolderFor(L"D:\\Apps/"));
    EXPECT_EQ(L"", FolderFor(L""));
    EXPECT_EQ(L"", FolderFor(nullptr));
    CUserConfigMgr mgr;
    EXPECT_EQ(-1, mgr.GetCurModuleDir(nullptr));
}

// With no install folder nothing may come from "\Mox\Brimwall\" at the root of the drive,
// a folder any user can create.
TEST(UserConfigFolder, MissingInstallDirIgnoresAPlantedDatabaseAtTheDriveRoot)
{
    DeleteInstallDirValue();
    const std::wstring strWork = MakeTestFolder(CurrentTestName());
    // A path that starts with a backslash resolves against the drive of the current folder, so the
    // current folder has to be on the drive where the database is planted.
    ASSERT_TRUE(SetCurrentDirectoryW(strWork.c_str()));
    // Takes the drive letter from the work folder: work on C: gives "C:\".
    wchar_t szRoot[4] = {strWork[0], L':', L'\\', 0};
    const std::wstring strPlanted = std::wstring(szRoot) + L"Mox\\Brimwall\\";
    // CreateDirectoryW makes one level at a time, so "Mox" comes before the folder inside it. The
    // results are not checked, since a folder that exists already serves as well.
    CreateDirectoryW((std::wstring(szRoot) + L"Mox").c_str(), nullptr);
    CreateDirectoryW(strPlanted.c_str(), nullptr);
    {
        // The block ends the life of this database object before the manager looks for a file.
        ConfigDatabase planted(strPlanted + L"vazorizudez.uz");
        planted.PutAccount("userinfo_net", L"互联网", L"intruder", L"planted-pw");
        planted.Put("common", L"desktoptype", L"2");
        planted.Put("common", L"defaultuser", L"应急指挥网");
    }

    CUserConfigMgr mgr;
    EXPECT_TRUE(mgr.GetUserInfoMap().empty());
    // Both planted settings stand for Swt_emer, so the defaults Swt_elec and Swt_net prove that
    // neither was read.
    EXPECT_EQ(Swt_elec, mgr.GetSwtType(L"type"));
    EXPECT_EQ(Swt_net, mgr.GetSwtType(L"defaultuser"));
    EXPECT_EQ(-1, mgr.UpdateConfig(Swt_emer, false)) << "nothing can be recorded";
    UserInfo common;
    // Having no database is not an error here: the call succeeds and leaves the user name empty.
    EXPECT_EQ(0, mgr.GetCommonUserInfo(&common));
    EXPECT_EQ(L"", common.strUserName);
    {
        ConfigDatabase planted(strPlanted + L"vazorizudez.uz");
        EXPECT_EQ(L"2", planted.Get("common", L"desktoptype"));
    }

    // Windows does not remove a folder that is a process's current one, so the test steps out of
    // the work folder first.
    SetCurrentDirectoryW(szRoot);
    RemoveTree(std::wstring(szRoot) + L"Mox");
    RemoveTree(strWork);
}

// The network name in the row picks the map key, not the table it came from: "互联网" files an
// account under Swt_net even from userinfo_elec. Two tables naming the same network collide, and
// userinfo_emer replaces userinfo_elec.
TEST_F(UserConfig, AccountsAreFiledByTheirNetworkNameAndALaterTableWins)
{
    m_db.PutAccount("userinfo_elec", L"互联网", L"first", L"pw-first");
    m_db.PutAccount("userinfo_emer", L"互联网", L"second", L"pw-second");
    m_db.PutAccount("userinfo_net", L"电子政务外网", L"netuser", L"pw-net");

    const auto accounts = Manager()->GetUserInfoMap();
    // Three stored accounts name two networks, hence two entries.
    ASSERT_EQ(2u, accounts.size());
    EXPECT_EQ(L"netuser", accounts.at(Swt_elec).strUserName);
    EXPECT_EQ(L"pw-net", accounts.at(Swt_elec).strPwd);
    EXPECT_EQ(L"电子政务外网", accounts.at(Swt_elec).strNetName);
    EXPECT_EQ(L"second", accounts.at(Swt_net).strUserName);
    EXPECT_EQ(L"pw-second", accounts.at(Swt_net).strPwd);
}

TEST_F(UserConfig, AccountsWithoutUserNameOrWithAnInexactNetworkNameAreDropped)
{
    m_db.PutAccount("userinfo_elec", L"电子政务外网", L"", L"pw-only");
    // The trailing space is the point: names are compared exactly, without trimming.
    m_db.PutAccount("userinfo_emer", L"应急指挥网 ", L"emeruser", L"pw-emer");
    // Written row by row to leave out the password. Such an account is kept with an empty
    // password, whereas one without a user name is dropped.
    m_db.Put("userinfo_net", L"userinfo", L"互联网");
    m_db.Put("userinfo_net", L"username", L"netuser");

    const auto accounts = Manager()->GetUserInfoMap();
    ASSERT_EQ(1u, accounts.size());
    EXPECT_EQ(L"netuser", accounts.at(Swt_net).strUserName);
    EXPECT_EQ(L"", accounts.at(Swt_net).strPwd);
}

TEST_F(UserConfig, SwtTypeFollowsDesktopTypeAndTheDefaultsOfEachKey)
{
    const struct {
        const wchar_t* desktoptype;  // null: no row
        const wchar_t* defaultuser;  // null: no row
        int byType;
        int byDefaultUser;
    } cases[] = {
        {nullptr, nullptr, Swt_elec, Swt_net},
        {L"", L"", Swt_elec, Swt_net},
        {L"2", L"互联网", Swt_emer, Swt_net},
        {L"2", nullptr, Swt_emer, Swt_net},
        {nullptr, L"应急指挥网", Swt_emer, Swt_emer},
        {nullptr, L"elsewhere", Swt_unknow, Swt_unknow},
        {L"abc", nullptr, 0, Swt_net},
        {L"7x", nullptr, 7, Swt_net},
        {L" \t-4", nullptr, -4, Swt_net},
        {L"+3", nullptr, Swt_net, Swt_net},
        {L"2147483647", nullptr, 2147483647, Swt_net},
        {L"-2147483648", nullptr, -2147483647 - 1, Swt_net},
        {L"2147483648", nullptr, Swt_unknow, Swt_net},
        {L"99999999999999999999", nullptr, Swt_unknow, Swt_net},
        // 2^64 + 2: without a bound while reading digits it wraps round to a valid type.
        {L"18446744073709551618", nullptr, Swt_unknow, Swt_net},
    };
    auto mgr = Manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "desktoptype " << (c.desktoptype ? ToUtf8(c.desktoptype) : "none")
                                        << ", defaultuser " << (c.defaultuser ? ToUtf8(c.defaultuser) : "none"));
        if (c.desktoptype) m_db.Put("common", L"desktoptype", c.desktoptype); else m_db.Remove("common", L"desktoptype");
        if (c.defaultuser) m_db.Put("common", L"defaultuser", c.defaultuser); else m_db.Remove("common", L"defaultuser");
        EXPECT_EQ(c.byType, mgr->GetSwtType(L"type"));
        EXPECT_EQ(c.byDefaultUser, mgr->GetSwtType(L"defaultuser"));
    }

    m_db.Put("common", L"desktoptype", L"2");
    m_db.Remove("common", L"defaultuser");
    EXPECT_EQ(Swt_net, mgr->GetSwtType(L"DefaultUser"));
    EXPECT_EQ(Swt_net, mgr->GetSwtType(L"DEFAULTUSER"));
    EXPECT_EQ(Swt_emer, mgr->GetSwtType(L"defaultuser "));
    EXPECT_EQ(Swt_emer, mgr->GetSwtType(L""));
}

TEST_F(UserConfig, UserInfoBySwtTypeCopiesTheAccountOrAddsAnEmptyOne)
{
    m_db.PutAccount("userinfo_elec", L"电子政务外网", L"elecuser", L"pw-elec");
    LogCapture log;
    auto mgr = Manager();

    UserInfo info;
    EXPECT_EQ(0, mgr->GetUserInfoBySwtType(Swt_elec, &info));
    EXPECT_EQ(L"elecuser", info.strUserName);
    EXPECT_EQ(L"pw-elec", info.strPwd);

    // Reuses the record that still holds the first account, so each field must be overwritten with
    // an empty one.
    EXPECT_EQ(0, mgr->GetUserInfoBySwtType(Swt_emer, &info));
    EXPECT_EQ(L"", info.strUserName);
    EXPECT_EQ(L"", info.strPwd);
    EXPECT_EQ(L"", info.strNetName);
    // The look-up itself has added an empty entry for Swt_emer, so a later count of the map
    // includes it.
    const auto accounts = mgr->GetUserInfoMap();
    ASSERT_EQ(1u, accounts.count(Swt_emer));
    EXPECT_EQ(L"", accounts.at(Swt_emer).strUserName);

    // An unknown type is turned away before the output record or the map is touched; the marker
    // shows the former.
    info.strUserName = L"kept";
    EXPECT_EQ(-1, mgr->GetUserInfoBySwtType(Swt_unknow, &info));
    EXPECT_EQ(L"kept", info.strUserName);
    EXPECT_EQ(0u, mgr->GetUserInfoMap().count(Swt_unknow));
    // A null output has its own code, -2, apart from the -1 of an unknown type.
    EXPECT_EQ(-2, mgr->GetUserInfoBySwtType(Swt_net, nullptr));

    EXPECT_EQ(1, log.Count("swtType is Swt_unknow"));
    EXPECT_FALSE(log.AnyLineContains("pw-elec"));
}

TEST_F(UserConfig, UpdateConfigRecordsTheTypeOrTheLargestOtherAccount)
{
    m_db.PutAccount("userinfo_elec", L"电子政务外网", L"u1", L"p1");
    m_db.PutAccount("userinfo_emer", L"应急指挥网", L"u2", L"p2");
    m_db.PutAccount("userinfo_net", L"互联网", L"u3", L"p3");
    auto mgr = Manager();
    // With pickOther the largest type that has an account and differs from the given one is
    // stored: Swt_elec leaves 2 and 3, so "3"; Swt_net leaves "2" as the largest. Without it the
    // given number is written as it is, even 5 or -9, which have no account.
    const struct {
        int type;
        bool pickOther;
        const wchar_t* stored;
    } cases[] = {{Swt_elec, true, L"3"}, {Swt_net, true, L"2"}, {Swt_emer, false, L"2"}, {5, false, L"5"}, {-9, false, L"-9"}};
    for (const auto& c : cases) {
        EXPECT_EQ(0, mgr->UpdateConfig(c.type, c.pickOther));
        EXPECT_EQ(c.stored, m_db.Get("common", L"desktoptype")) << c.type << " " << c.pickOther;
        EXPECT_EQ(_wtoi(c.stored), mgr->GetSwtType(L"type"));
    }
}

TEST_F(UserConfig, UpdateConfigWithOnlyTheSameTypeStoredKeepsTheType)
{
    m_db.PutAccount("userinfo_emer", L"应急指挥网", L"u2", L"p2");
    auto mgr = Manager();
    // No other account exists, so the given type itself is recorded.
    EXPECT_EQ(0, mgr->UpdateConfig(Swt_emer, true));
    EXPECT_EQ(L"2", m_db.Get("common", L"desktoptype"));
    // Here the stored account is the other one, so its type 2 is recorded instead of the given
    // type.
    EXPECT_EQ(0, mgr->UpdateConfig(Swt_elec, true));
    EXPECT_EQ(L"2", m_db.Get("common", L"desktoptype"));
}

TEST_F(UserConfig, CommonUserInfoFillsNameAndPasswordOnly)
{
    m_db.Put("common", L"username", L"shared");
    m_db.Put("common", L"pwd", L"pw-shared");
    auto mgr = Manager();
    UserInfo info;
    // Marks a field that the call has to leave alone.
    info.strNetName = L"untouched";
    // Longer than the new password, so a copy that failed to shorten the text would leave a tail
    // behind.
    info.strPwd = L"old password that is longer than the new one";
    EXPECT_EQ(0, mgr->GetCommonUserInfo(&info));
    EXPECT_EQ(L"shared", info.strUserName);
    EXPECT_EQ(L"pw-shared", info.strPwd);
    EXPECT_EQ(L"untouched", info.strNetName);
    EXPECT_EQ(-1, mgr->GetCommonUserInfo(nullptr));
}

// Each password read replaces the one its record held before; no copy of either, in any
// encoding, goes back to the heap unzeroed.
TEST_F(UserConfig, NoCopyOfAPasswordGoesBackToTheHeapUnzeroed)
{
    // Each longer than the one before, so that the record taking it has to move to a new block.
    const wchar_t kFirst[] = L"Pw-first-of-15ch";
    const wchar_t kSecond[] = L"Pw-second-account-of-26ch";
    const wchar_t kCommon[] = L"Pw-common-account-longer-still-34c";
    m_db.PutAccount("userinfo_elec", L"电子政务外网", L"first", kFirst);
    m_db.PutAccount("userinfo_emer", L"应急指挥网", L"second", kSecond);
    m_db.Put("common", L"pwd", kCommon);

    testsupport::SecretHeapSpy spy;
    for (const wchar_t* secret : {kFirst, kSecond, kCommon}) spy.Watch(secret);
    ASSERT_TRUE(spy.Attach(GetModuleHandleW(nullptr)));
    {
        auto mgr = Manager();
        EXPECT_EQ(2u, mgr->GetUserInfoMap().size());
        UserInfo info;
        info.strPwd = kFirst;
        EXPECT_EQ(0, mgr->GetCommonUserInfo(&info));
        EXPECT_EQ(kCommon, info.strPwd);
    }
    EXPECT_EQ(0, spy.FreedWithText());
}

TEST(UserConfigCompare, UserNameThenPasswordDecideNetworkNameDoesNot)
{
    const auto make = [](const wchar_t* user, const wchar_t* pwd, const wchar_t* net) {
        UserInfo info;
        info.strUserName = user;
        info.strPwd = pwd;
        info.strNetName = net;
        return info;
    };
    // The user name is compared first and gives -1, even when the password differs too; -2 means
    // that the password alone differs. Both comparisons respect case.
    const struct {
        UserInfo a, b;
        int result;
    } cases[] = {
        {make(L"u", L"p", L"互联网"), make(L"u", L"p", L"应急指挥网"), 0},
        {make(L"u", L"p", L""), make(L"U", L"p", L""), -1},
        {make(L"u", L"p", L""), make(L"u", L"P", L""), -2},
        {make(L"u", L"p", L""), make(L"v", L"q", L""), -1},
        {make(L"", L"", L""), make(L"", L"", L""), 0},
    };
    // Comparing needs no installation: the manager is built here without an install folder.
    DeleteInstallDirValue();
    CUserConfigMgr mgr;
    for (const auto& c : cases) EXPECT_EQ(c.result, mgr.CompareUserInfo(c.a, c.b));
}
