// The wrapper's exception: code names, message text, ownership of texts.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SqlException.h"

// These tests build exceptions from a code and a detail text and compare the message, which has
// the form name[code]: detail. The name comes from errorCodeAsString, and the finished message
// belongs to the exception. Copies, assignments and a catch by value must therefore each end up
// with a text of their own that outlives the source. A detail can also be handed over for the
// exception to release, which is checked through SQLite's memory counter.
TEST(SqlException, NamesEveryKnownCodeAndNothingElse)
{
    // Codes are matched whole, without masking. 266 is 256 + 10, an extended code whose low byte
    // is SQLITE_IOERR, and it still gets the unknown name.
    const struct {
        int nCode;
        const char* szName;
    } cases[] = {
        {0, "SQLITE_OK"},          {1, "SQLITE_ERROR"},     {2, "SQLITE_INTERNAL"},  {3, "SQLITE_PERM"},
        {4, "SQLITE_ABORT"},       {5, "SQLITE_BUSY"},      {6, "SQLITE_LOCKED"},    {7, "SQLITE_NOMEM"},
        {8, "SQLITE_READONLY"},    {9, "SQLITE_INTERRUPT"}, {10, "SQLITE_IOERR"},    {11, "SQLITE_CORRUPT"},
        {12, "SQLITE_NOTFOUND"},   {13, "SQLITE_FULL"},     {14, "SQLITE_CANTOPEN"}, {15, "SQLITE_PROTOCOL"},
        {16, "SQLITE_EMPTY"},      {17, "SQLITE_SCHEMA"},   {18, "SQLITE_TOOBIG"},   {19, "SQLITE_CONSTRAINT"},
        {20, "SQLITE_MISMATCH"},   {21, "SQLITE_MISUSE"},   {22, "SQLITE_NOLFS"},    {23, "SQLITE_AUTH"},
        {24, "SQLITE_FORMAT"},     {25, "SQLITE_RANGE"},    {100, "SQLITE_ROW"},     {101, "SQLITE_DONE"},
        {1000, "SQLDB_ERROR"},
        // SQLite's "not a database" (26) and everything else outside the list
        {26, "UNKNOWN_ERROR"},     {99, "UNKNOWN_ERROR"},   {102, "UNKNOWN_ERROR"},  {999, "UNKNOWN_ERROR"},
        {1001, "UNKNOWN_ERROR"},   {-1, "UNKNOWN_ERROR"},   {INT_MIN, "UNKNOWN_ERROR"}, {266, "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(SqlException::errorCodeAsString(c.nCode), c.szName) << c.nCode;
}

TEST(SqlException, MessageIsNameCodeAndDetail)
{
    const struct {
        int nCode;
        const char* szDetail;
        const char* szMessage;
    } cases[] = {
        {-1, "database path is empty", "UNKNOWN_ERROR[-1]: database path is empty"},
        {SQLDB_ERROR, "Database not open", "SQLDB_ERROR[1000]: Database not open"},
        {1, nullptr, "SQLITE_ERROR[1]: "},
        {5, "100%s done %d", "SQLITE_BUSY[5]: 100%s done %d"},  // a detail is text, never a format
    };
    // A null detail is allowed and leaves the message ending after the colon and space.
    for (const auto& c : cases) {
        SqlException e(c.nCode, c.szDetail);
        EXPECT_EQ(e.errorCode(), c.nCode);
        EXPECT_STREQ(e.errorMessage(), c.szMessage);
    }
}

TEST(SqlException, ReleasesAHandedOverDetailAndItsOwnMessage)
{
    // Initializing first keeps SQLite's own start-up allocations out of the difference measured
    // below.
    sqlite3_initialize();
    sqlite3_int64 nBefore = sqlite3_memory_used();
    {
        // The true hands the detail over to the exception, so it must come from SQLite's allocator
        // and the caller must not free it.
        SqlException e(SQLITE_ERROR, sqlite3_mprintf("no such table: %s", "t"), true);
        EXPECT_STREQ(e.errorMessage(), "SQLITE_ERROR[1]: no such table: t");
        // A literal cannot be freed, so it is passed with false and stays the caller's.
        SqlException fixed(SQLDB_ERROR, "Invalid scalar query", false);
    }
    // The counter covers memory from SQLite's allocator only. It is back at its start only if the
    // block released all it took there.
    EXPECT_EQ(sqlite3_memory_used(), nBefore);
}

TEST(SqlException, CopiesOwnAnEqualMessageOfTheirOwn)
{
    // On the heap, so that it can be deleted before the copies are read. A copy that shared its
    // text would then point to freed memory.
    SqlException* pOriginal = new SqlException(SQLITE_CONSTRAINT, "UNIQUE constraint failed: t.k");
    SqlException copy(*pOriginal);
    SqlException assigned(SQLITE_OK, "other");
    assigned = *pOriginal;
    // This compares addresses, not texts: equal pointers would mean a shared buffer and a double
    // release.
    EXPECT_NE(copy.errorMessage(), pOriginal->errorMessage());
    EXPECT_NE(assigned.errorMessage(), pOriginal->errorMessage());
    delete pOriginal;

    for (const SqlException* e : {&copy, &assigned}) {
        EXPECT_EQ(e->errorCode(), SQLITE_CONSTRAINT);
        EXPECT_STREQ(e->errorMessage(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.k");
    }
    // Self-assignment must not release the old text before copying it, since source and target are
    // the same buffer.
    assigned = assigned;
    EXPECT_STREQ(assigned.errorMessage(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.k");
}

// The store catches by value: each catch holds its own copy.
#pragma GCC diagnostic ignored "-Wcatch-value"
TEST(SqlException, ReachesTheCatchByValueIntact)
{
    try {
        throw SqlException(SQLDB_ERROR, "Database not open");
    } catch (SqlException e) {
        // The caught object is a separate copy, so its code and text must survive the copy
        // construction.
        EXPECT_EQ(e.errorCode(), SQLDB_ERROR);
        EXPECT_STREQ(e.errorMessage(), "SQLDB_ERROR[1000]: Database not open");
    }
}
