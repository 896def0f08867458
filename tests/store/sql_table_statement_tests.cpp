// Result tables held in memory, and prepared statements run with bound parameters.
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

// A connection to a database file of the test's own.
class OpenDbTest : public testing::Test {
protected:
    void SetUp() override { db.open(file.Utf8Path()); }

    // Declared before db, so it is destroyed after it: the connection goes first, then the file it
    // was using.
    TempDbFile file;
    SqlDb db;
};

// Values the readers convert: leading digits, null, no digits, a float with a tail.
class SqlTableTest : public OpenDbTest {
protected:
    void SetUp() override
    {
        OpenDbTest::SetUp();
        db.execDML("create table t(k text, v);"
                   "insert into t values('a', '12abc'), ('b', null), ('c', 'x7'), ('d', '2.5e1z');");
    }
};

class SqlStatementTest : public OpenDbTest {};

// Expected texts in full, as name, code in brackets, then message; EXPECT_SQL_THROW is given the
// code separately as well.
const char* kNoResults = "SQLDB_ERROR[1000]: Null Results pointer";
const char* kBadIndex = "SQLDB_ERROR[1000]: Invalid field index requested";
const char* kBadName = "SQLDB_ERROR[1000]: Invalid field name requested";
const char* kBadRow = "SQLDB_ERROR[1000]: Invalid row index requested";
const char* kNoVM = "SQLDB_ERROR[1000]: Null Virtual Machine pointer";

}  // namespace

TEST_F(SqlTableTest, ReadsRowsByIndexAndExactName)
{
    // A new table stands on row 0, so the values below are those of 'a' without any setRow.
    SqlTable table = db.getTable("select k, v from t order by k;");
    EXPECT_EQ(table.numRows(), 4);
    EXPECT_EQ(table.numFields(), 2);
    EXPECT_STREQ(table.fieldName(1), "v");
    EXPECT_STREQ(table.fieldValue("k"), "a");
    EXPECT_EQ(table.getIntField("v", -1), 12);  // the leading digits

    // Row 1 holds the null: the raw value is a null pointer, and each typed getter hands back the
    // default passed to it.
    table.setRow(1);
    EXPECT_EQ(table.fieldValue(1), nullptr);
    EXPECT_TRUE(table.fieldIsNull("v"));
    EXPECT_EQ(table.getIntField(1, -1), -1);
    EXPECT_DOUBLE_EQ(table.getFloatField("v", 0.5), 0.5);
    EXPECT_STREQ(table.getStringField("v", "none"), "none");

    table.setRow(2);
    // The default is for null alone. 'x7' is not null, so the result is 0 and not -1.
    EXPECT_EQ(table.getIntField("v", -1), 0);  // no leading digits
    EXPECT_STREQ(table.getStringField(1), "x7");

    table.setRow(3);  // the last row
    // The longest numeric start counts, exponent included: '2.5e1z' reads as 2.5e1, which is 25.
    EXPECT_DOUBLE_EQ(table.getFloatField(1), 25.0);
    // Valid rows are 0 to 3. A refused setRow must leave the position where it was, which the read
    // of "d" below checks.
    EXPECT_SQL_THROW(table.setRow(4), SQLDB_ERROR, kBadRow);
    EXPECT_SQL_THROW(table.setRow(-1), SQLDB_ERROR, kBadRow);
    EXPECT_STREQ(table.fieldValue(0), "d");  // still on the last valid row

    EXPECT_SQL_THROW(table.fieldValue("K"), SQLDB_ERROR, kBadName);
    EXPECT_SQL_THROW(table.fieldValue(static_cast<const char*>(nullptr)), SQLDB_ERROR, kBadName);
    // The nearest indexes outside the two columns 0 and 1.
    for (int nIndex : {-1, 2}) {
        EXPECT_SQL_THROW(table.fieldValue(nIndex), SQLDB_ERROR, kBadIndex);
        EXPECT_SQL_THROW(table.fieldName(nIndex), SQLDB_ERROR, kBadIndex);
    }
}

TEST_F(SqlTableTest, AResultWithoutRowsHasNoColumnsAndNoValues)
{
    // The query names two columns, yet without a row the table reports none, so even index 0 and
    // the name "k" are refused.
    SqlTable table = db.getTable("select k, v from t where 0;");
    EXPECT_EQ(table.numRows(), 0);
    EXPECT_EQ(table.numFields(), 0);
    EXPECT_SQL_THROW(table.fieldValue(0), SQLDB_ERROR, kBadIndex);
    EXPECT_SQL_THROW(table.fieldValue("k"), SQLDB_ERROR, kBadName);
    EXPECT_SQL_THROW(table.setRow(0), SQLDB_ERROR, kBadRow);
}

TEST_F(SqlTableTest, CopyingMovesTheResultsAndADefaultTableHasNone)
{
    SqlTable source = db.getTable("select k from t order by k;");
    // Moves off row 0 so that the copies show that the position travels with the results: "c" is
    // row 2.
    source.setRow(2);
    SqlTable copy(source);
    EXPECT_STREQ(copy.fieldValue(0), "c");
    SqlTable target;
    target = copy;
    EXPECT_STREQ(target.fieldValue(0), "c");

    // Both have handed their results on. The missing results are reported ahead of any bad index,
    // name or row, so these calls give kNoResults even for arguments that were valid before.
    for (SqlTable* empty : {&source, &copy}) {
        EXPECT_SQL_THROW(empty->numRows(), SQLDB_ERROR, kNoResults);
        EXPECT_SQL_THROW(empty->numFields(), SQLDB_ERROR, kNoResults);
        EXPECT_SQL_THROW(empty->fieldValue(0), SQLDB_ERROR, kNoResults);
        EXPECT_SQL_THROW(empty->fieldValue("k"), SQLDB_ERROR, kNoResults);
        EXPECT_SQL_THROW(empty->fieldName(0), SQLDB_ERROR, kNoResults);
        EXPECT_SQL_THROW(empty->setRow(0), SQLDB_ERROR, kNoResults);
        EXPECT_SQL_THROW(empty->getIntField(0), SQLDB_ERROR, kNoResults);
    }
}

TEST_F(SqlTableTest, GetTableFailureCarriesSqlitesText)
{
    EXPECT_SQL_THROW(db.getTable("select * from nowhere;"), SQLITE_ERROR, "SQLITE_ERROR[1]: no such table: nowhere");
}

TEST_F(SqlStatementTest, AStatementRunsAgainWithNewBoundValues)
{
    db.execDML("create table p(k text unique, i, d, b, n);");
    SqlStatement stmt = db.compileStatement("insert into p values(:k, ?2, ?3, ?4, ?5);");
    std::string key = "first";
    stmt.bind(":k", key.c_str());
    key = "changed";  // SQLite keeps its own copy of a bound text
    stmt.bind(2, 7);
    stmt.bind(3, 0.25);
    const unsigned char blob[] = {0, 39, 255};
    stmt.bind(4, blob, 3);
    stmt.bindNull(5);
    EXPECT_EQ(stmt.execDML(), 1);

    stmt.bind(":k", "second");  // the others keep their bound values
    EXPECT_EQ(stmt.execDML(), 1);
    EXPECT_SQL_THROW(stmt.execDML(), SQLITE_CONSTRAINT, "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: p.k");
    stmt.bind(":k", "third");
    EXPECT_EQ(stmt.execDML(), 1);

    EXPECT_EQ(db.execScalar("select count(*) from p where k in ('first','second','third') and i = 7 and d = 0.25 "
                            "and b = x'0027ff' and n is null;"),
              3);
}

TEST_F(SqlStatementTest, APreparedQueryReadsTheStatementsRowsWithoutOwningIt)
{
    db.execDML("create table t(k text); insert into t values('a'), ('b'), ('c'), ('d');");
    SqlStatement stmt = db.compileStatement("select k from t where k >= ? order by k;");
    for (const char* szFrom : {"c", "b"}) {
        stmt.bind(1, szFrom);
        std::string seen;
        {
            SqlQuery q = stmt.execQuery();
            for (; !q.eof(); q.nextRow())
                seen += q.fieldValue(0);
            q.finalize();  // does not end the statement's life
        }
        stmt.reset();
        EXPECT_EQ(seen, std::string(szFrom) == "c" ? "cd" : "bcd");
    }
}

TEST_F(SqlStatementTest, BindFailuresCarrySqlitesCodeAndAFixedText)
{
    SqlStatement stmt = db.compileStatement("select ?, :name;");
    const unsigned char blob[] = {1};
    for (int nParam : {0, 3}) {
        EXPECT_SQL_THROW(stmt.bind(nParam, 5), SQLITE_RANGE, "SQLITE_RANGE[25]: Error binding int param");
        EXPECT_SQL_THROW(stmt.bind(nParam, "s"), SQLITE_RANGE, "SQLITE_RANGE[25]: Error binding string param");
        EXPECT_SQL_THROW(stmt.bind(nParam, 1.0), SQLITE_RANGE, "SQLITE_RANGE[25]: Error binding double param");
        EXPECT_SQL_THROW(stmt.bind(nParam, blob, 1), SQLITE_RANGE, "SQLITE_RANGE[25]: Error binding blob param");
        EXPECT_SQL_THROW(stmt.bindNull(nParam), SQLITE_RANGE, "SQLITE_RANGE[25]: Error binding NULL param");
    }
    EXPECT_EQ(stmt.bindParameterIndex(":name"), 2);
    std::string longName = ":" + std::string(300, 'p') + "%s";
    for (std::string name : {std::string(":nope"), std::string("name"), longName}) {
        EXPECT_SQL_THROW(stmt.bind(name.c_str(), 1), SQLDB_ERROR,
                         "SQLDB_ERROR[1000]: Parameter '" + name + "' is not valid for this statement");
    }
    EXPECT_SQL_THROW(stmt.bindNull(static_cast<const char*>(nullptr)), SQLDB_ERROR,
                     "SQLDB_ERROR[1000]: Parameter '' is not valid for this statement");
}

TEST_F(SqlStatementTest, AStatementWithoutStatementOrConnectionRefusesToRun)
{
    SqlStatement empty;
    EXPECT_SQL_THROW(empty.execDML(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Database not open");
    EXPECT_SQL_THROW(empty.execQuery(), SQLDB_ERROR, "SQLDB_ERROR[1000]: Database not open");
    EXPECT_SQL_THROW(empty.bind(1, 1), SQLDB_ERROR, kNoVM);
    EXPECT_SQL_THROW(empty.bindParameterIndex(":a"), SQLDB_ERROR, kNoVM);
    EXPECT_NO_THROW(empty.reset());
    EXPECT_NO_THROW(empty.finalize());

    SqlStatement source = db.compileStatement("select 1;");
    SqlStatement moved(source);
    EXPECT_SQL_THROW(source.execDML(), SQLDB_ERROR, kNoVM);
    EXPECT_SQL_THROW(source.bindNull(1), SQLDB_ERROR, kNoVM);
    EXPECT_EQ(moved.execQuery().getIntField(0), 1);
}

TEST_F(SqlStatementTest, AssigningAStatementFinalizesTheOneTheTargetHeld)
{
    SqlStatement target = db.compileStatement("select 1;");
    SqlStatement source = db.compileStatement("select 2;");
    target = source;
    EXPECT_EQ(target.execQuery().getIntField(0), 2);
    target.finalize();
    EXPECT_NO_THROW(db.close());  // nothing of "select 1" is left alive
}
