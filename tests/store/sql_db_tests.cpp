// The connection: opening and closing, statements, scalars, and its fixed failures.
#include <windows.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "MoxSqliteTestFiles.h"
#include "SqlDb.h"
#include "SqlExpect.h"

using storetest::ReadFileBytes;
using storetest::TempDbFile;

namespace {

// The tests run SQL through an SqlDb on a real database file and check results, affected-row
// counts and the exact code and text of each failure. The fixture opens a new file before each
// test, so its tests start connected to an empty database. The tests that build their own SqlDb do
// so to control the path, the order of open and close, the busy timeout or the lifetime. A query
// that is still alive keeps its connection from closing, so a close that succeeds at the end of a
// test also shows that no statement was left behind.
class SqlDbTest : public testing::Test {
protected:
    void SetUp() override { db.open(file.Utf8Path()); }

    // Declared before db and so destroyed after it: the connection is gone before the object that
    // owns the path.
    TempDbFile file;
    SqlDb db;
};

}  // namespace

TEST_F(SqlDbTest, ExecDmlReturnsTheChangesOfTheLastWritingStatement)
{
    // With no writing statement run yet on this connection, the count is 0.
    EXPECT_EQ(db.execDML("create table t(k integer, v text);"), 0);
    EXPECT_EQ(db.execDML("insert into t values(1,'a'),(2,'b'),(3,'c');"), 3);
    // CREATE TABLE changes no rows and leaves the count of the statement before it.
    EXPECT_EQ(db.execDML("create table u(x);"), 3);
    EXPECT_EQ(db.execDML("update t set v='z' where k>=2;"), 2);
    // The result is the count of the last writing statement, not a sum: the delete removes three
    // rows, the insert adds one, and 1 comes back.
    EXPECT_EQ(db.execDML("delete from t; insert into u values(9);"), 1);
    // The header's 16 bytes include its final zero, so the expected string needs an explicit
    // length. Finding them on disk shows that the statements reached the file.
    EXPECT_EQ(ReadFileBytes(file.Path()).substr(0, 16), std::string("SQLite format 3\0", 16));
}

TEST_F(SqlDbTest, ExecDmlStopsAtTheFirstFailingStatementWithSqlitesText)
{
    db.execDML("create table t(k integer unique);");
    // No transaction surrounds the three statements, so the first insert is already committed when
    // the second fails, and the third is not reached. Row 1 stays and row 3 is missing.
    EXPECT_SQL_THROW(db.execDML("insert into t values(1); insert into missing values(2); insert into t values(3);"),
                     SQLITE_ERROR, "SQLITE_ERROR[1]: no such table: missing");
    EXPECT_EQ(db.execScalar("select count(*) from t where k=1;"), 1);
    EXPECT_EQ(db.execScalar("select count(*) from t where k=3;"), 0);
    EXPECT_SQL_THROW(db.execDML("insert into t values(1);"), SQLITE_CONSTRAINT,
                     "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.k");
}

TEST_F(SqlDbTest, ExecScalarReadsTheFirstValueOfTheFirstRow)
{
    db.execDML("create table t(k integer);");
    const struct {
        const char* szSql;
        int nExpected;
    } cases[] = {
        {"select count(*) from t;", 0},
        {"select max(k) from t;", -7},  // NULL gives the value for NULL
        {"select 42, 1;", 42},
        {"select '12abc';", 12},        // SQLite's own conversion
        {"select 4294967297;", 1},      // cut to 32 bits as sqlite3_column_int does
    };
    // The second argument is returned for NULL. Since no other case expects -7, that result can
    // only come from the NULL row.
    for (const auto& c : cases)
        EXPECT_EQ(db.execScalar(c.szSql, -7), c.nExpected) << c.szSql;
    // Without a second argument NULL reads as 0, the same as a real zero.
    EXPECT_EQ(db.execScalar("select max(k) from t;"), 0);
    // No row at all is not the same as a NULL value: max(k) on the empty table gives one NULL row,
    // while this select gives none and throws.
    EXPECT_SQL_THROW(db.execScalar("select k from t;"), SQLDB_ERROR, "SQLDB_ERROR[1000]: Invalid scalar query");
    // The failed scalar left no statement behind.
    EXPECT_NO_THROW(db.close());
}

TEST_F(SqlDbTest, ExecQueryOnATextWithoutStatementThrowsCodeZero)
{
    // SQLite compiles such a text to no statement and reports success, so the exception carries
    // code 0 and the text for it.
    for (const char* szSql : {"", "   ", "-- nothing but a comment", "/* nor here */"})
        EXPECT_SQL_THROW(db.execQuery(szSql), SQLITE_OK, "SQLITE_OK[0]: not an error");
}

TEST_F(SqlDbTest, ExecQueryFailureCarriesSqlitesText)
{
    EXPECT_SQL_THROW(db.execQuery("select * from missing;"), SQLITE_ERROR, "SQLITE_ERROR[1]: no such table: missing");
    // This text compiles and fails only when run: the smallest 64-bit integer has no positive
    // counterpart. It throws from execQuery because that call already steps to the first row.
    EXPECT_SQL_THROW(db.execQuery("select abs(-9223372036854775807 - 1);"), SQLITE_ERROR,
                     "SQLITE_ERROR[1]: integer overflow");
    EXPECT_NO_THROW(db.close());
}

TEST_F(SqlDbTest, CloseWithALiveQueryFailsAndKeepsTheConnection)
{
    SqlQuery q = db.execQuery("select 1;");
    EXPECT_SQL_THROW(db.close(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Unable to close database");
    // The refused close left the connection usable, so the caller can finalize the query and try
    // again.
    EXPECT_EQ(db.execScalar("select 5;"), 5);
    q.finalize();
    EXPECT_NO_THROW(db.close());
    // After a successful close the object counts as not open: statements throw, but a further
    // close does nothing.
    EXPECT_SQL_THROW(db.execDML("select 1;"), SQLDB_ERROR, "SQLDB_ERROR[1000]: Database not open");
    EXPECT_NO_THROW(db.close());
}

TEST(SqlDbClose, DestructorSwallowsAFailedClose)
{
    // Declared outside the block so that it outlives the SqlDb, whose destructor then meets a live
    // statement and cannot close.
    SqlQuery q;
    {
        SqlDb other;
        other.open(":memory:");
        q = other.execQuery("select 7;");
    }  // must not throw: the connection stays behind for the live query
    EXPECT_EQ(q.getIntField(0), 7);
}

TEST(SqlDbClosed, EveryOperationNeedsAnOpenConnection)
{
    SqlDb db;
    const char* szMessage = "SQLDB_ERROR[1000]: Database not open";
    EXPECT_SQL_THROW(db.execDML("select 1;"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.compile("select 1;"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.execQuery("select 1;"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.execScalar("select 1;"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.getTable("select 1;"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.compileStatement("select 1;"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.tableExists("t"), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.lastRowId(), SQLDB_ERROR, szMessage);
    EXPECT_SQL_THROW(db.IsAutoCommitOn(), SQLDB_ERROR, szMessage);
    // close is the exception to the rule above: it accepts an object that was never opened.
    EXPECT_NO_THROW(db.close());
}

TEST(SqlDbOpen, MissingFolderFailsWithCantOpenAndTheObjectStaysUsable)
{
    TempDbFile file;
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    std::string missing = std::string(file.Utf8Path()) + "-no-such-folder\\x.db";
    SqlDb db;
    EXPECT_SQL_THROW(db.open(missing.c_str()), SQLITE_CANTOPEN,
                     "SQLITE_CANTOPEN[14]: unable to open database file");
    EXPECT_NO_THROW(db.close());
    db.open(file.Utf8Path());
    EXPECT_EQ(db.execScalar("select 3;"), 3);
}

TEST(SqlDbOpen, OpeningAgainClosesTheHeldConnectionFirst)
{
    TempDbFile first(L"-1.uz"), second(L"-2.uz");
    SqlDb db;
    db.open(first.Utf8Path());
    db.execDML("create table in_first(x);");
    {
        // The live query blocks the close that open does first, so open throws before it turns to
        // the second file. The end of the block finalizes the query, and the same open then
        // succeeds.
        SqlQuery live = db.execQuery("select 1;");
        EXPECT_SQL_THROW(db.open(second.Utf8Path()), SQLDB_ERROR, "SQLDB_ERROR[1000]: Unable to close database");
        EXPECT_TRUE(db.tableExists("in_first"));  // still on the first file
    }
    db.open(second.Utf8Path());
    EXPECT_FALSE(db.tableExists("in_first"));
}

// A second connection waits for a lock up to its busy timeout: 60000 ms unless set before open.
TEST(SqlDbOpen, WritesWaitForALockUpToTheBusyTimeout)
{
    TempDbFile file;
    SqlDb holder;
    holder.open(file.Utf8Path());
    // The transaction is left open on purpose: holder keeps the exclusive lock until the thread
    // below commits.
    holder.execDML("create table t(x); begin exclusive; insert into t values(1);");

    SqlDb impatient;
    // With 0 there is no waiting, so the insert fails at once while the lock is held.
    impatient.setBusyTimeout(0);
    impatient.open(file.Utf8Path());
    EXPECT_SQL_THROW(impatient.execDML("insert into t values(2);"), SQLITE_BUSY,
                     "SQLITE_BUSY[5]: database is locked");

    // The main thread will be blocked inside its insert, so another thread has to free the lock.
    // 300 ms is far below the default wait, and the main thread does not touch holder again until
    // after the join.
    std::thread release([&] {
        Sleep(300);
        holder.execDML("commit;");
    });
    SqlDb patient;
    patient.open(file.Utf8Path());
    EXPECT_EQ(patient.execDML("insert into t values(3);"), 1);
    release.join();
    // The rows are 1 from holder and 3 from patient; the refused insert of 2 left nothing.
    EXPECT_EQ(patient.execScalar("select count(*) from t;"), 2);

    // Set on an open connection, the value applies at once.
    holder.execDML("begin exclusive;");
    patient.setBusyTimeout(0);
    EXPECT_SQL_THROW(patient.execDML("insert into t values(4);"), SQLITE_BUSY, "SQLITE_BUSY[5]: database is locked");
    holder.execDML("rollback;");
}

TEST_F(SqlDbTest, TableExistsLooksTheWholeNameUpAsALiteral)
{
    // The name is 300 characters long and its first 255 must not match, which would show up a
    // lookup that cuts names short.
    std::string longName(300, 'n');
    db.execDML(("create table t(x); create table [it's](x); create table " + longName + "(x);").c_str());
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_TRUE(db.tableExists("it's"));
    EXPECT_TRUE(db.tableExists(longName.c_str()));
    EXPECT_FALSE(db.tableExists(longName.substr(0, 255).c_str()));
    // The lookup compares case exactly, although SQLite itself would accept T for this table in a
    // statement.
    EXPECT_FALSE(db.tableExists("T"));
    // The quotes are part of the name looked up. Read as SQL, the condition would be true for any
    // table.
    EXPECT_FALSE(db.tableExists("x' or '1'='1"));
    EXPECT_FALSE(db.tableExists(nullptr));
}

TEST_F(SqlDbTest, ReportsLastRowIdAndAutoCommit)
{
    db.execDML("create table t(x);");
    EXPECT_TRUE(db.IsAutoCommitOn());
    db.execDML("begin; insert into t values('a'); insert into t values('b');");
    EXPECT_FALSE(db.IsAutoCommitOn());
    // Row ids in a new table start at 1, so the second insert gets 2, and the id is readable
    // before the commit.
    EXPECT_EQ(db.lastRowId(), 2);
    db.execDML("commit;");
    EXPECT_TRUE(db.IsAutoCommitOn());
}

TEST_F(SqlDbTest, CompileTakesOnlyTheFirstStatement)
{
    db.execDML("create table t(x);");
    // The caller owns the raw statement and must finalize it, or the connection cannot be closed.
    sqlite3_stmt* pVM = db.compile("insert into t values(1); insert into t values(2);");
    ASSERT_NE(pVM, nullptr);
    EXPECT_EQ(sqlite3_step(pVM), SQLITE_DONE);
    sqlite3_finalize(pVM);
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
    // A text without a statement gives null and no exception, so callers must check the pointer. A
    // syntax error throws instead.
    EXPECT_EQ(db.compile("  -- none"), nullptr);
    EXPECT_SQL_THROW(db.compile("selec 1;"), SQLITE_ERROR, "SQLITE_ERROR[1]: near \"selec\": syntax error");
}
