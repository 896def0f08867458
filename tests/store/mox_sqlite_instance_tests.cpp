// The store's one instance, its releaser and the connection guard.
#include <windows.h>

#include <gtest/gtest.h>

#include "InstanceReleaser.h"
#include "MoxSqlite.h"
#include "MoxSqliteTestFiles.h"
#include "SqlDb.h"
#include "SqlExpect.h"
#include "SqliteDbGuard.h"

using storetest::TempDbFile;

namespace {

TEST(MoxSqliteInstance, GetInstanceCreatesOneInstanceThatKnowsNoNetwork)
{
    { CInstanceReleaser release; }
    CMoxSqlite* first = CMoxSqlite::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CMoxSqlite::GetInstance(), first);
    std::string value;
    EXPECT_EQ(first->SetValue("k", "v", "common"), -4);
    EXPECT_EQ(first->GetValue("k", value, "common"), -5);
}

TEST(MoxSqliteInstance, ReleaserFreesTheInstanceAndTheNextUseStartsAfresh)
{
    TempDbFile file;
    ASSERT_EQ(CMoxSqlite::GetInstance()->InitDB(file.Path().c_str()), 0);
    ASSERT_EQ(CMoxSqlite::GetInstance()->SetValue("k", "v", "common"), 0);
    { CInstanceReleaser release; }
    EXPECT_EQ(CMoxSqlite::GetInstance()->SetValue("k", "v", "common"), -4);
    // Releasing twice, and with nothing created, does nothing.
    { CInstanceReleaser release; }
    { CInstanceReleaser release; }
}

std::string Utf8(const std::wstring& path)
{
    return storetest::ToUtf8(path);
}

TEST(MoxSqliteGuard, RefusesANullPath)
{
    try {
        CSqliteDbGuard guard(nullptr);
        FAIL() << "no exception";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.errorCode(), -1);
        EXPECT_STREQ(e.errorMessage(), "UNKNOWN_ERROR[-1]: database path is empty");
    }
}

TEST(MoxSqliteGuard, PassesTheEnginesOpenFailureOnForAMissingFolder)
{
    try {
        CSqliteDbGuard guard(Utf8(storetest::MissingFolderPath(L"db.uz")).c_str());
        FAIL() << "no exception";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.errorCode(), 14);
        EXPECT_STREQ(e.errorMessage(), "SQLITE_CANTOPEN[14]: unable to open database file");
    }
}

TEST(MoxSqliteGuard, HoldsAnOpenConnectionUntilItGoes)
{
    TempDbFile file;
    {
        CSqliteDbGuard guard(Utf8(file.Path()).c_str());
        ASSERT_NE(guard.Get(), nullptr);
        guard.Get()->execDML("CREATE TABLE t(a)");
        EXPECT_FALSE(file.Remove()) << "the connection holds the file";
    }
    EXPECT_TRUE(file.Remove());

    // An empty path is the engine's private temporary database.
    CSqliteDbGuard temporary("");
    EXPECT_EQ(temporary.Get()->execScalar("select 41 + 1", 0), 42);
}

TEST(MoxSqliteGuard, DropsAFailureToCloseAsItGoes)
{
    // The engine's private database: the connection that cannot close holds no file.
    SqlQuery live;
    {
        CSqliteDbGuard guard("");
        live = guard.Get()->execQuery("select 1");
        // The live query keeps the connection from closing, so the guard's own close fails as
        // well; a throw out of its destructor would end the program here.
        EXPECT_SQL_THROW(guard.Get()->close(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Unable to close database");
    }
    // The connection stays open for what still uses it.
    ASSERT_FALSE(live.eof());
    EXPECT_EQ(live.getIntField(0), 1);
    live.nextRow();
    EXPECT_TRUE(live.eof());
}

}  // namespace
