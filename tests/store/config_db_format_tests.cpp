// The configuration database's layout: table list, creation, existence test and name map.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ConfigDbFormat.h"
#include "MoxSqliteTestFiles.h"
#include "SqlDb.h"

using storetest::TempDbFile;

namespace {

// Page 936 is named outright, so the expected bytes do not depend on the system's code page. The
// length of -1 makes the call convert the terminator too, and the result with it must fit in 64
// bytes.
std::string Gbk(const wchar_t* szWide)
{
    char buf[64] = {};
    WideCharToMultiByte(936, 0, szWide, -1, buf, sizeof buf, nullptr, nullptr);
    return buf;
}

// szFormat must take exactly one string argument. A result longer than 255 characters would be
// cut, not overrun the buffer.
std::string Format(const char* szFormat, const char* szTable)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, szFormat, szTable);
    return buf;
}

}  // namespace

TEST(ConfigDbFormat, NetworkNamesAreTheirGbkBytes)
{
    using configdb::g_netTables;
    // An ASSERT, because the loop below indexes g_netTables up to 4 and must not run on a shorter
    // table.
    ASSERT_EQ(configdb::g_nNetTables, 5);
    const struct {
        std::string name;
        const char* szTable;
    } expected[] = {
        {Gbk(L"电子政务外网"), "userinfo_elec"},
        {Gbk(L"应急指挥网"), "userinfo_emer"},
        {Gbk(L"互联网"), "userinfo_net"},
        {"common", "common"},
        {"binary", "common_blob"},
    };
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(g_netTables[i].szNetName, expected[i].name) << i;
        EXPECT_STREQ(g_netTables[i].szTable, expected[i].szTable) << i;
    }
    // Six characters at two bytes each make 12; the same text in UTF-8 would take 18. This shows
    // that the expected name itself really is in page 936.
    EXPECT_EQ(expected[0].name.size(), 12u);
}

TEST(ConfigDbFormat, CreatesTheFiveKeyValueTablesInOrder)
{
    TempDbFile file;
    SqlDb db;
    db.open(file.Utf8Path());
    ASSERT_EQ(configdb::g_nTables, 5);
    for (const configdb::TableInfo& table : configdb::g_tables) {
        // The same query runs before and after the creation, so the existence test is seen to give
        // both answers: below 1 first, then exactly 1.
        std::string exists = Format(configdb::g_szTableExistsFormat, table.szName);
        EXPECT_LT(db.execScalar(exists.c_str()), 1) << table.szName;
        db.execDML(Format(configdb::g_szCreateTableFormat, table.szName).c_str());
        EXPECT_EQ(db.execScalar(exists.c_str()), 1) << table.szName;
        // Comparing two truth values checks both directions: the blob table must have the
        // BinaryText coding, and no other table may have it.
        EXPECT_EQ(table.coding == configdb::ValueCoding::BinaryText,
                  std::string(table.szName) == configdb::g_szBlobTable);
    }

    // In a new database the rowids of sqlite_master rise in order of creation, so this string
    // shows the order of g_tables. Each name is followed by a space, the last one too.
    std::string order;
    for (SqlQuery q = db.execQuery("select name from sqlite_master where type='table' order by rowid;"); !q.eof();
         q.nextRow())
        order += std::string(q.fieldValue(0)) + " ";
    EXPECT_EQ(order, "userinfo_elec userinfo_emer userinfo_net common common_blob ");

    // key: text, not null, unique (through its automatic index); value: text, may be NULL,
    // and neither is held to its declared length.
    std::string longValue(1000, 'v');
    // The second replace meets the unique key 'k' and takes the place of the first row, so one row
    // with 1000 characters must remain.
    db.execDML(("replace into common values('k', 'first'); replace into common values('k', '" + longValue +
                "'); insert into common values('n', null);")
                   .c_str());
    EXPECT_EQ(db.execScalar("select count(*) from common where key='k';"), 1);
    EXPECT_EQ(db.execScalar("select length(value) from common where key='k';"), 1000);
    EXPECT_EQ(db.execScalar("select count(*) from sqlite_master where type='index' and tbl_name='common';"), 1);
    EXPECT_THROW(db.execDML("insert into common values(null, 'v');"), SqlException);
    SqlQuery q = db.execQuery("select [key], [value] from common where key='n';");
    // Fields are fetched by column name here, which ties both constants to the columns the create
    // statement really makes. A NULL value comes back as a null pointer, distinct from an empty
    // text.
    EXPECT_STREQ(q.fieldValue(configdb::g_szKeyColumn), "n");
    EXPECT_EQ(q.fieldValue(configdb::g_szValueColumn), nullptr);
}
