// The query cursor: reading columns, walking rows, and moving its statement between objects.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "MoxSqliteTestFiles.h"
#include "SqlDb.h"
#include "SqlExpect.h"

using storetest::TempDbFile;

namespace {

// The tests read results through SqlQuery, a cursor that stands on the first row as soon as
// execQuery returns. Callers check eof, read columns by index or name, and move on with nextRow.
// The fixture supplies one table with a single row holding each storage type and one with the rows
// 1, 2 and 3. A query holds at most one statement, and copying or assigning moves it and leaves
// the source empty. An empty query, whether new, moved from or failed, throws on nearly every
// read, and the tests use that to see who holds the statement.
class SqlQueryTest : public testing::Test {
protected:
    void SetUp() override
    {
        db.open(file.Utf8Path());
        // 9000000000 does not fit in 32 bits, so it tells the 64-bit read from the 32-bit one. The
        // blob starts with a zero byte, so it cannot be read as a terminated text.
        db.execDML("create table t(i integer, r real, s text, b blob, n);"
                   "insert into t values(9000000000, 2.5, 'abc', x'00ff41', null);"
                   "create table rows(k integer);"
                   "insert into rows values(1),(2),(3);");
    }

    TempDbFile file;
    SqlDb db;
};

}  // namespace

TEST(SqlQueryEmpty, EveryReadOfADefaultQueryNeedsAStatement)
{
    SqlQuery q;
    int nLen = 0;
    // The calls are stored unrun, so that one loop can expect the same exception from each.
    const std::vector<std::function<void()>> reads = {
        [&] { q.numFields(); },          [&] { q.fieldIndex("a"); },         [&] { q.fieldName(0); },
        [&] { q.fieldDeclType(0); },     [&] { q.fieldDataType(0); },        [&] { q.fieldValue(0); },
        [&] { q.fieldValue("a"); },      [&] { q.getIntField("a"); },        [&] { q.getInt64Field(0); },
        [&] { q.getInt64Field("a"); },   [&] { q.getFloatField(0); },        [&] { q.getFloatField("a"); },
        [&] { q.getStringField(0); },    [&] { q.getStringField("a"); },     [&] { q.getBlobField(0, nLen); },
        [&] { q.getBlobField("a", nLen); }, [&] { q.fieldIsNull(0); },       [&] { q.fieldIsNull("a"); },
        [&] { q.eof(); },                [&] { q.nextRow(); },
    };
    for (size_t i = 0; i < reads.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_SQL_THROW(reads[i](), SQLDB_ERROR, "SQLDB_ERROR[1000]: Null Virtual Machine pointer");
    }
    // Reading an int by index is the exception: it gives 0 without a statement, while the same
    // read by name throws because the name has to be looked up first.
    EXPECT_EQ(q.getIntField(0), 0);
    EXPECT_NO_THROW(q.finalize());
}

TEST_F(SqlQueryTest, ReadsEachStorageTypeAndNull)
{
    SqlQuery q = db.execQuery("select i, r, s, b, n, i + 1 from t;");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.numFields(), 6);
    EXPECT_STREQ(q.fieldName(2), "s");
    EXPECT_STRCASEEQ(q.fieldDeclType(0), "integer");
    EXPECT_EQ(q.fieldDeclType(5), nullptr);  // an expression has no declared type
    // These are the types of the values in the current row, in column order, not the declared
    // types.
    const int types[] = {SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(q.fieldDataType(i), types[i]) << i;

    EXPECT_EQ(q.getInt64Field("i"), 9000000000LL);
    EXPECT_DOUBLE_EQ(q.getFloatField(1), 2.5);
    EXPECT_STREQ(q.fieldValue("s"), "abc");
    // fieldValue gives the value as text whatever its storage type, so the real 2.5 reads as
    // "2.5".
    EXPECT_STREQ(q.fieldValue(1), "2.5");
    int nLen = 0;
    const unsigned char* pBlob = q.getBlobField("b", nLen);
    ASSERT_EQ(nLen, 3);
    // Both strings are built with a length of 3, as the leading zero byte would otherwise end them
    // at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pBlob), 3), std::string("\x00\xff\x41", 3));

    EXPECT_EQ(q.fieldValue("n"), nullptr);
    EXPECT_TRUE(q.fieldIsNull("n"));
    EXPECT_FALSE(q.fieldIsNull(0));
    // The second argument of the typed getters is what a NULL column returns; left out, it is 0
    // for an int.
    EXPECT_STREQ(q.getStringField("n", "none"), "none");
    EXPECT_EQ(q.getIntField("n", 77), 77);
    EXPECT_EQ(q.getIntField(4), 0);
    EXPECT_EQ(q.getInt64Field(4, -5), -5);
    EXPECT_DOUBLE_EQ(q.getFloatField("n", 1.5), 1.5);
    // A NULL blob gives a null pointer and also resets the length, which still held 3 from the
    // read above.
    EXPECT_EQ(q.getBlobField(4, nLen), nullptr);
    EXPECT_EQ(nLen, 0);
    EXPECT_EQ(q.getIntField(99), 0);  // unchecked by design
}

TEST_F(SqlQueryTest, FindsColumnsByExactNameAndCheckedIndex)
{
    SqlQuery q = db.execQuery("select 1 as a, 2 as A, 3 as a;");
    EXPECT_EQ(q.fieldIndex("a"), 0);  // the first of two equal names
    EXPECT_EQ(q.fieldIndex("A"), 1);
    // An unknown, empty or null name throws the same error, so a null name needs no check by the
    // caller.
    for (const char* szName : {"b", "", static_cast<const char*>(nullptr)})
        EXPECT_SQL_THROW(q.fieldIndex(szName), SQLDB_ERROR, "SQLDB_ERROR[1000]: Invalid field name requested");
    // With three columns the valid indexes are 0 to 2, so -1 and 3 lie just outside on either
    // side.
    for (int nIndex : {-1, 3})
        EXPECT_SQL_THROW(q.fieldValue(nIndex), SQLDB_ERROR, "SQLDB_ERROR[1000]: Invalid field index requested");
    // The second column named a can be reached by index only, since the name finds the first.
    EXPECT_STREQ(q.fieldValue(2), "3");
}

TEST_F(SqlQueryTest, WalksEveryRowToTheEnd)
{
    std::vector<int> seen;
    // eof is tested before the first read because the query already stands on row one. Calling
    // nextRow first would skip that row.
    for (SqlQuery q = db.execQuery("select k from rows order by k;"); !q.eof(); q.nextRow())
        seen.push_back(q.getIntField("k"));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    SqlQuery none = db.execQuery("select k from rows where k > 10;");
    EXPECT_TRUE(none.eof());
}

TEST_F(SqlQueryTest, NextRowAtTheEndDoesNotRunTheStatementAgain)
{
    // Stepping this statement writes, so a repeated run leaves a trace in the table.
    SqlQuery q = db.execQuery("insert into rows values(4) returning k;");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.getIntField(0), 4);
    q.nextRow();
    EXPECT_TRUE(q.eof());
    // SQLite starts a finished statement over when it is stepped again, which here would insert a
    // second 4. At the end nextRow must therefore not step.
    q.nextRow();
    EXPECT_TRUE(q.eof());
    q.finalize();
    EXPECT_EQ(db.execScalar("select count(*) from rows where k = 4;"), 1);
}

TEST_F(SqlQueryTest, AFailingRowEndsTheStatementWithSqlitesText)
{
    // The row with k = 2 overflows in abs, so the first row reads well and the error comes from
    // nextRow instead of execQuery.
    const char* szSql = "select case when k = 2 then abs(-9223372036854775807 - 1) else k end from rows;";
    SqlQuery q = db.execQuery(szSql);
    EXPECT_EQ(q.getIntField(0), 1);
    EXPECT_SQL_THROW(q.nextRow(), SQLITE_ERROR, "SQLITE_ERROR[1]: integer overflow");
    // The failure emptied the query. A loop that catches the error and goes on to test eof gets
    // this second exception.
    EXPECT_SQL_THROW(q.eof(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Null Virtual Machine pointer");
    q.finalize();
    EXPECT_NO_THROW(db.close());  // the statement was finalized by the failure
}

TEST_F(SqlQueryTest, AFailingRowOfAPreparedStatementLeavesTheStatementToItsOwner)
{
    SqlStatement stmt = db.compileStatement(
        "select case when k = ? then abs(-9223372036854775807 - 1) else k end from rows;");
    // Binding 2 makes the second row the failing one.
    stmt.bind(1, 2);
    {
        SqlQuery q = stmt.execQuery();
        EXPECT_SQL_THROW(q.nextRow(), SQLITE_ERROR, "SQLITE_ERROR[1]: integer overflow");
        EXPECT_SQL_THROW(q.eof(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Null Virtual Machine pointer");
    }
    // The failed query let go of the statement without finalizing it, so it can be bound and run
    // again. No row has k = 0, so all three are read: 1 + 2 + 3 = 6.
    stmt.bind(1, 0);
    int nSum = 0;
    for (SqlQuery q = stmt.execQuery(); !q.eof(); q.nextRow())
        nSum += q.getIntField(0);
    EXPECT_EQ(nSum, 6);
    // The prepared statement belongs to stmt, and the connection can close only after it is
    // finalized here.
    stmt.finalize();
    EXPECT_NO_THROW(db.close());
}

TEST_F(SqlQueryTest, CopyingAndAssignmentMoveTheStatement)
{
    SqlQuery source = db.execQuery("select k from rows order by k;");
    // Moved to row 2 first, to show that the copy takes over the position and does not start
    // again.
    source.nextRow();
    SqlQuery copy(source);
    EXPECT_EQ(copy.getIntField("k"), 2);
    EXPECT_SQL_THROW(source.eof(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Null Virtual Machine pointer");
    source.finalize();  // finalizes nothing: the copy keeps reading
    copy.nextRow();
    EXPECT_EQ(copy.getIntField("k"), 3);

    SqlQuery target = db.execQuery("select 1;");
    target = copy;  // the statement target held is finalized
    EXPECT_EQ(target.getIntField("k"), 3);
    // Self-assignment must keep the statement: finalizing the held one first would destroy the one
    // being moved in.
    target = target;
    EXPECT_EQ(target.getIntField("k"), 3);
    EXPECT_SQL_THROW(copy.numFields(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Null Virtual Machine pointer");
    target.finalize();
    EXPECT_NO_THROW(db.close());  // no statement of the three objects is left alive
}
