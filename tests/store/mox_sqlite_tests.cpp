// The configuration store on real database files in the temporary folder, under code page 936.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "MoxSqliteFixture.h"
#include "SecretHeapSpy.h"
#include "SecretWipe.h"

using storetest::kElecName;
using storetest::kEmerName;
using storetest::kNetName;
using storetest::kTables;
using storetest::MoxSqliteStore;
using storetest::R;
using storetest::RawDb;
using storetest::Row;
using storetest::TempDbFile;
using ValueMap = CMoxSqlite::ValueMap;

namespace {

// SQLite keeps the text of a CREATE TABLE in sqlite_master much as it was given, so the brackets
// and the missing spaces are part of what is compared.
std::string CreateSql(const std::string& table)
{
    return "CREATE TABLE [" + table + "]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255))";
}

// A row written between the two Init calls is the probe: a second run that dropped and recreated
// common would lose 'kept'.
TEST_F(MoxSqliteStore, InitDbCreatesTheFiveTablesInOrderAndCreatesNothingTheSecondTime)
{
    ASSERT_FALSE(file.Exists());
    ASSERT_EQ(Init(), 0);
    // The explicit length of 16 keeps the closing NUL, which belongs to the header; a bare literal
    // would stop after 15 characters.
    EXPECT_EQ(file.ReadBytes().substr(0, 16), std::string("SQLite format 3\0", 16));
    {
        RawDb raw(file.Path());
        std::vector<Row> expected;
        // In a new file the rowids of sqlite_master grow with each CREATE, so ordering by rowid
        // compares the order of creation with that of kTables.
        for (const char* table : kTables)
            expected.push_back(R({table, CreateSql(table)}));
        EXPECT_EQ(raw.Rows("select name, sql from sqlite_master where type='table' order by rowid"), expected);
        ASSERT_TRUE(raw.Exec("INSERT INTO common VALUES('kept','yes')"));
    }
    ASSERT_EQ(Init(), 0);
    RawDb raw(file.Path());
    EXPECT_EQ(raw.Tables().size(), 5u);
    EXPECT_EQ(KeyValues("common"), std::vector<Row>{R({"kept", "yes"})});
}

TEST_F(MoxSqliteStore, InitDbAddsOnlyMissingTablesAndUsesATableWithOtherColumnsUnchanged)
{
    ASSERT_TRUE(file.CopyFixture(L"mox_sqlite_partial.uz"));
    std::string commonSql;
    {
        RawDb raw(file.Path());
        // Read before Init, so the later comparison is against the fixture's own definition.
        commonSql = raw.Rows("select sql from sqlite_master where name='common'").at(0)[0].value();
    }
    ASSERT_EQ(Init(), 0);
    {
        RawDb raw(file.Path());
        EXPECT_EQ(raw.Tables(), (std::vector<std::string>{"userinfo_net", "common", "userinfo_elec",
                                                         "userinfo_emer", "common_blob"}));
        EXPECT_EQ(raw.Rows("select sql from sqlite_master where name='common'").at(0)[0], commonSql);
    }
    EXPECT_EQ(KeyValues("userinfo_net"),
              (std::vector<Row>{R({"userinfo", storetest::ToUtf8(L"互联网")}), R({"username", "netuser"})}));

    // Read by column name, whatever the table's layout. A write gives the key and the value, in
    // that order, so a table with other columns refuses it and keeps every column it held.
    std::string value;
    EXPECT_EQ(store->GetValue("desktoptype", value, "common"), 0);
    EXPECT_EQ(value, "3");
    // Two values are offered to a table of four columns, so the single and the bulk write both
    // give -1, and desktoptype must still read 3 afterwards.
    EXPECT_EQ(store->SetValue("desktoptype", "1", "common"), -1);
    EXPECT_EQ(store->SetAllValues({{"common", {{"desktoptype", "1"}}}}), -1);
    ValueMap all;
    EXPECT_EQ(store->GetAllValues(all, "common"), 0);
    EXPECT_EQ(all, (ValueMap{{"defaultuser", kNetName}, {"desktoptype", "3"}}));
    RawDb raw(file.Path());
    // Ordering by key puts defaultuser with id 2 ahead of desktoptype with id 1; the notes show
    // that neither row was replaced.
    EXPECT_EQ(raw.Rows("select id, key, note, value from common order by key"),
              (std::vector<Row>{R({"2", "defaultuser", "second", storetest::ToUtf8(L"互联网")}),
                                R({"1", "desktoptype", "first", "3"})}));

    // The same for byte strings.
    ASSERT_TRUE(raw.Exec("DROP TABLE common_blob;"
                         "CREATE TABLE common_blob(key TEXT UNIQUE, value TEXT, note TEXT DEFAULT 'kept');"
                         "INSERT INTO common_blob VALUES('token', 'x', 'mine')"));
    // The default of note does not help: two values for three columns are refused all the same. A
    // replacing write that named its columns would turn 'mine' into 'kept'.
    EXPECT_EQ(store->SetValue("token", "new", "binary"), -1);
    EXPECT_EQ(store->SetAllValues({{"binary", {{"token", "new"}}}}), -1);
    EXPECT_EQ(raw.Rows("select key, value, note from common_blob"), std::vector<Row>{R({"token", "x", "mine"})});
}

TEST_F(MoxSqliteStore, ReadsADatabaseWrittenByTheStockTool)
{
    ASSERT_TRUE(file.CopyFixture(L"mox_sqlite_product.uz"));
    ASSERT_EQ(Init(), 0);

    ValueMap elec;
    EXPECT_EQ(store->GetAllValues(elec, kElecName), 0);
    EXPECT_EQ(elec, (ValueMap{{"password", "elecpass"}, {"userinfo", kElecName}, {"username", "elecuser"}}));

    // Starting from "old" shows whether a call wrote its output: an empty result then means that
    // the store set it.
    std::string value = "old";
    EXPECT_EQ(store->GetValue("defaultuser", value, "common"), 0);
    EXPECT_EQ(value, kEmerName);
    value = "old";
    EXPECT_EQ(store->GetValue("empty", value, "common"), 0);
    EXPECT_EQ(value, "") << "a NULL value reads as the empty text";

    ValueMap common;
    EXPECT_EQ(store->GetAllValues(common, "common"), 0);
    EXPECT_EQ(common, (ValueMap{{"defaultuser", kEmerName}, {"desktoptype", "2"}, {"empty", ""}}));

    // The length keeps the NUL inside the value: the four bytes are a, NUL, a quote and b.
    const std::string token("a\0'b", 4);
    ValueMap blobs;
    EXPECT_EQ(store->GetAllValues(blobs, "binary"), 0);
    EXPECT_EQ(blobs, (ValueMap{{"none", ""}, {"null", ""}, {"token", token}}));
    value = "old";
    EXPECT_EQ(store->GetValue("token", value, "binary"), 0);
    EXPECT_EQ(value, token);
    value = "old";
    EXPECT_EQ(store->GetValue("null", value, "binary"), 0);
    EXPECT_EQ(value, "");
}

// Without InitDB no table name is known, so these are the unknown-table codes, the same as for the
// near misses further down. SetAllValues skips a table it does not know and still gives 0.
TEST_F(MoxSqliteStore, CodesBeforeInitDb)
{
    std::string value = "old";
    ValueMap out{{"k", "v"}};
    EXPECT_EQ(store->SetValue("k", "v", "common"), -4);
    EXPECT_EQ(store->GetValue("k", value, "common"), -5);
    EXPECT_EQ(store->GetAllValues(out, "common"), -2);
    EXPECT_EQ(store->SetAllValues({{"common", {{"k", "v"}}}}), 0);
    EXPECT_EQ(value, "old");
    EXPECT_EQ(out, (ValueMap{{"k", "v"}}));

    // Nothing of the above reached the file that InitDB then opens.
    ASSERT_EQ(Init(), 0);
    // -2 now means that the table was found and the key was not, so the earlier writes were
    // dropped, not kept for later.
    EXPECT_EQ(store->GetValue("k", value, "common"), -2);
}

TEST_F(MoxSqliteStore, ArgumentChecksRunInOrderBeforeAnyOpening)
{
    // The path's folder is missing, so anything that opened the database would give -1.
    ASSERT_EQ(store->InitDB(storetest::MissingFolderPath(L"db.uz").c_str()), -1);
    std::string value = "old";
    ValueMap out{{"k", "v"}};
    struct Case {
        const char* what;
        // The calls run while the array is being filled, top to bottom; the loop below just
        // compares. With several nulls the first bad argument decides: for SetValue the key gives
        // -1, the value -2 and the table name -3.
        int got;
        int expected;
    } cases[] = {
        {"SetValue(null, null, null)", store->SetValue(nullptr, nullptr, nullptr), -1},
        {"SetValue(k, null, null)", store->SetValue("k", nullptr, nullptr), -2},
        {"SetValue(k, v, null)", store->SetValue("k", "v", nullptr), -3},
        {"GetValue(null, s, null)", store->GetValue(nullptr, value, nullptr), -2},
        {"GetValue(null, s, common)", store->GetValue(nullptr, value, "common"), -2},
        {"GetValue(k, s, null)", store->GetValue("k", value, nullptr), -3},
        {"GetAllValues(out, null)", store->GetAllValues(out, nullptr), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(value, "old");
    EXPECT_EQ(out, (ValueMap{{"k", "v"}}));
}

TEST_F(MoxSqliteStore, QuotesInKeysAndValuesAreStoredAsTextAndNothingElseRuns)
{
    ASSERT_EQ(Init(), 0);
    // Pasted into a quoted SQL literal, this key would close it and run DROP TABLE, and the value
    // would do the same with DELETE. Both must come back unchanged from the text table and from
    // the byte table.
    const char* key = "k'); DROP TABLE common; --";
    const char* value = "it's '' a'; DELETE FROM common; --";
    EXPECT_EQ(store->SetValue("plain", "first", "common"), 0);
    EXPECT_EQ(store->SetValue("plain", "second", "common"), 0);
    EXPECT_EQ(store->SetValue(key, value, "common"), 0);
    EXPECT_EQ(store->SetValue(key, value, "binary"), 0);

    std::string read;
    EXPECT_EQ(store->GetValue(key, read, "common"), 0);
    EXPECT_EQ(read, value);
    EXPECT_EQ(store->GetValue(key, read, "binary"), 0);
    EXPECT_EQ(read, value);
    EXPECT_EQ(store->GetValue("plain", read, "common"), 0);
    EXPECT_EQ(read, "second") << "a second write of a key replaces the first";

    RawDb raw(file.Path());
    EXPECT_EQ(raw.Tables().size(), 5u);
    EXPECT_EQ(KeyValues("common"), (std::vector<Row>{R({key, value}), R({"plain", "second"})}));
}

TEST_F(MoxSqliteStore, NetworkNamesMapToTheirTablesAndNearMissesToNone)
{
    ASSERT_EQ(Init(), 0);
    const struct {
        const char* netName;
        const char* table;
    } known[] = {{kElecName, "userinfo_elec"}, {kEmerName, "userinfo_emer"}, {kNetName, "userinfo_net"},
                 {"common", "common"}};
    for (const auto& k : known) {
        // The table's own name is the value, so a name mapped to the wrong table shows up as a
        // wrong or missing row.
        EXPECT_EQ(store->SetValue("username", k.table, k.netName), 0) << k.table;
        EXPECT_EQ(KeyValues(k.table), std::vector<Row>{R({"username", k.table})});
    }

    const std::string utf8Net = storetest::ToUtf8(L"互联网");
    // The first entry is the opening four bytes of the GBK name, 互联 without 网. The others differ
    // by a trailing space, the encoding or a capital, or give a real table name where a network
    // name belongs. A match has to be exact, byte for byte.
    const std::string nearMisses[] = {"\xBB\xA5\xC1\xAA", std::string(kNetName) + " ", utf8Net, "Common",
                                      "binary ", "userinfo_net", ""};
    for (const std::string& name : nearMisses) {
        std::string value = "old";
        ValueMap out;
        // No accepted write uses the key 'near', so the sweep at the end finds it in whichever
        // table it may have landed. The read asks for username, which four tables hold by now, so
        // a wrong match would return a value.
        EXPECT_EQ(store->SetValue("near", "miss", name.c_str()), -4) << name;
        EXPECT_EQ(store->GetValue("username", value, name.c_str()), -5) << name;
        EXPECT_EQ(store->GetAllValues(out, name.c_str()), -2) << name;
        EXPECT_EQ(store->SetAllValues({{name, {{"near", "miss"}}}}), 0) << name;
        EXPECT_EQ(value, "old");
        EXPECT_TRUE(out.empty());
    }
    RawDb raw(file.Path());
    for (const char* table : kTables)
        EXPECT_TRUE(raw.Rows(std::string("select 1 from ") + table + " where key='near'").empty()) << table;
}

TEST_F(MoxSqliteStore, NonAsciiKeyIsStoredAsUtf8AndFoundOnlyByAWholeTableRead)
{
    ASSERT_EQ(Init(), 0);
    // These are the GBK bytes a caller passes under code page 936. The store converts them, so D6
    // D0 becomes E4 B8 AD in the file.
    const char* gbkKey = "\xD6\xD0\xCE\xC4";  // 中文
    const char* gbkValue = "\xD6\xB5";       // 值
    EXPECT_EQ(store->SetValue(gbkKey, gbkValue, "common"), 0);
    EXPECT_EQ(KeyValues("common"), std::vector<Row>{R({"\xE4\xB8\xAD\xE6\x96\x87", "\xE5\x80\xBC"})});

    std::string value = "old";
    // The single read misses the row although it gets the very bytes that wrote it, and reports a
    // missing key. The whole-table read turns stored keys back into GBK, so its map holds the
    // original bytes.
    EXPECT_EQ(store->GetValue(gbkKey, value, "common"), -2);
    EXPECT_EQ(value, "old");
    ValueMap all;
    EXPECT_EQ(store->GetAllValues(all, "common"), 0);
    EXPECT_EQ(all, (ValueMap{{gbkKey, gbkValue}}));
}

TEST_F(MoxSqliteStore, ByteStringsRoundTripThroughTheBinaryTable)
{
    ASSERT_EQ(Init(), 0);
    // Awkward contents: nothing at all, NULs and quotes side by side (seven bytes, hence the
    // explicit length), and each byte value from 0 to 255 once, built by a lambda called on the
    // spot so that blobs can be const.
    const ValueMap blobs{{"abc", "abc"},
                         {"empty", ""},
                         {"nul", std::string("\0a'\0''\0", 7)},
                         {"every", [] {
                              std::string all;
                              for (int i = 0; i < 256; ++i)
                                  all.push_back(static_cast<char>(i));
                              return all;
                          }()}};
    ASSERT_EQ(store->SetAllValues({{"binary", blobs}}), 0);
    // SetValue gets its value as a pointer without a length, so it suits text; bytes with NULs go
    // through SetAllValues.
    EXPECT_EQ(store->SetValue("text", "up to the NUL", "binary"), 0);

    for (const auto& [key, bytes] : blobs) {
        std::string value = "old";
        EXPECT_EQ(store->GetValue(key.c_str(), value, "binary"), 0) << key;
        EXPECT_EQ(value, bytes) << key;
    }
    // GetAllValues adds to the map it is given and does not clear it, so 'before' must survive.
    ValueMap all{{"before", "stays"}};
    EXPECT_EQ(store->GetAllValues(all, "binary"), 0);
    ValueMap expected = blobs;
    expected["before"] = "stays";
    expected["text"] = "up to the NUL";
    EXPECT_EQ(all, expected);

    // Stored as the coded text, never as the raw bytes.
    RawDb raw(file.Path());
    // The first stored byte is the amount taken off each of the others: abc is 61 62 63, and with
    // 1 taken off it is stored as 01 60 61 62. An empty string is stored as a lone x.
    EXPECT_EQ(raw.Rows("select value from common_blob where key in ('abc','empty') order by key"),
              (std::vector<Row>{R({"\x01\x60\x61\x62"}), R({"x"})}));
}

TEST_F(MoxSqliteStore, MissingFolderFailsEveryOperationAndKeepsThePath)
{
    ASSERT_EQ(Init(), 0);
    const std::wstring missing = storetest::MissingFolderPath(L"db.uz");
    // InitDB takes over the new path even though it fails. Had the store kept the old one, the
    // SetValue below would reach the first file and give 0.
    EXPECT_EQ(store->InitDB(missing.c_str()), -1);

    // The map is still filled, so these reach the opening of the kept path.
    std::string value = "old";
    ValueMap out;
    EXPECT_EQ(store->SetValue("k", "v", "common"), -1);
    EXPECT_EQ(store->GetValue("k", value, "common"), -1);
    EXPECT_EQ(store->GetAllValues(out, "common"), -1);
    EXPECT_EQ(store->SetAllValues({{"common", {{"k", "v"}}}}), -1);
    EXPECT_EQ(store->InitDB(missing.c_str()), -1);
    EXPECT_EQ(value, "old");
    EXPECT_EQ(GetFileAttributesW(missing.substr(0, missing.rfind(L'\\')).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the store never creates the folder";
}

TEST_F(MoxSqliteStore, AFileThatIsNotADatabaseIsLeftAlone)
{
    const std::string junk = "this is a text file, not a database\r\n";
    ASSERT_TRUE(file.WriteBytes(junk));
    EXPECT_EQ(Init(), -1);
    std::string value = "old";
    ValueMap out;
    // This store never had a successful InitDB, so no table name is mapped and the unknown-table
    // codes come back instead of the -1 of a failed opening.
    EXPECT_EQ(store->SetValue("k", "v", "common"), -4);
    EXPECT_EQ(store->GetValue("k", value, "common"), -5);
    EXPECT_EQ(store->GetAllValues(out, "common"), -2);
    EXPECT_EQ(file.ReadBytes(), junk);
}

TEST_F(MoxSqliteStore, AFailedTextWriteIsReportedAndTheOtherRowsAreWritten)
{
    ASSERT_EQ(Init(), 0);
    {
        RawDb raw(file.Path());
        // The name stays mapped while its table is gone, so the failure comes from the SQL and
        // gives -1, not the -4 of an unknown name.
        ASSERT_TRUE(raw.Exec("DROP TABLE userinfo_emer"));
    }
    EXPECT_EQ(store->SetValue("username", "u", kEmerName), -1);
    // The failed row makes the whole call give -1 but stops nothing: both rows of common are in
    // the file. The later call gives 0, so the failure does not stick to the store.
    EXPECT_EQ(store->SetAllValues({{kEmerName, {{"username", "u"}}},
                                   {"common", {{"a", "1"}, {"b", "2"}}}}),
              -1);
    EXPECT_EQ(KeyValues("common"), (std::vector<Row>{R({"a", "1"}), R({"b", "2"})}));
    EXPECT_EQ(store->SetAllValues({{"common", {{"c", "3"}}}}), 0);
}

// Values may be passwords: no copy that a write or a read makes of one, in any encoding, goes
// back to the heap unzeroed, and neither does the secret that a read replaces in the caller's
// string.
TEST_F(MoxSqliteStore, NoCopyOfAValueGoesBackToTheHeapUnzeroed)
{
    // Long enough that every copy, UTF-16 ones included, is a heap block of its own.
    const char kHeld[] = "Held-Pa55w0rd-20-chr";
    const char kStored[] = "Stored-Pa55w0rd-of-forty-characters-xyz1";
    ASSERT_EQ(Init(), 0);
    std::map<std::string, ValueMap> all;
    all[kNetName]["password"] = kStored;
    std::string held;
    ValueMap heldRows;

    testsupport::SecretHeapSpy spy;
    for (const char* secret : {kHeld, kStored})
        spy.Watch(std::wstring(secret, secret + std::strlen(secret)));
    ASSERT_TRUE(spy.Attach(GetModuleHandleW(nullptr)));

    // A read that finds the caller's block too small for the stored value moves it to a new
    // one: the old block, with the held secret in it, goes back to the heap.
    auto holdSecret = [&](std::string& target) {
        target = kHeld;
        EXPECT_LT(target.capacity(), std::strlen(kStored));
    };
    // In order: the writes store the value that the reads then find.
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"SetValue", [&] { EXPECT_EQ(store->SetValue("password", kStored, kNetName), 0); }},
        {"SetAllValues", [&] { EXPECT_EQ(store->SetAllValues(all), 0); }},
        {"GetValue into a string holding a secret",
         [&] {
             holdSecret(held);
             EXPECT_EQ(store->GetValue("password", held, kNetName), 0);
             EXPECT_EQ(held, kStored);
             WipeString(held);
         }},
        {"GetAllValues into a map holding a secret",
         [&] {
             holdSecret(heldRows["password"]);
             EXPECT_EQ(store->GetAllValues(heldRows, kNetName), 0);
             EXPECT_EQ(heldRows.size(), 1u);
             EXPECT_EQ(heldRows["password"], kStored);
             WipeString(heldRows["password"]);
         }},
    };
    for (const auto& c : cases) {
        const long before = spy.FreedWithText();
        c.run();
        EXPECT_EQ(spy.FreedWithText(), before) << c.what;
    }
}

TEST_F(MoxSqliteStore, WholeTableReadsTellAFailureFromAnEmptyTable)
{
    ASSERT_EQ(Init(), 0);
    ValueMap out{{"held", "before"}};
    // An empty table gives 0 and leaves the map as it was, which sets it apart from the failed
    // reads below.
    EXPECT_EQ(store->GetAllValues(out, "common"), 0);
    EXPECT_EQ(store->GetAllValues(out, "binary"), 0);
    EXPECT_EQ(out, (ValueMap{{"held", "before"}}));
    {
        RawDb raw(file.Path());
        ASSERT_TRUE(raw.Exec("DROP TABLE userinfo_net"));
        // Casting a hex literal puts exact bytes, control characters included, into a text value.
        ASSERT_TRUE(raw.Exec("INSERT INTO common_blob VALUES('bad', CAST(X'020104' AS TEXT))"));
    }
    std::string value = "old";
    EXPECT_EQ(store->GetAllValues(out, kNetName), -1) << "a missing table";
    EXPECT_EQ(store->GetValue("username", value, kNetName), -1);
    EXPECT_EQ(store->GetAllValues(out, "binary"), -1) << "a stored text that does not decode";
    EXPECT_EQ(value, "old");
}

TEST_F(MoxSqliteStore, SingleBinaryReadsReportAMissingKeyAndAnUndecodableText)
{
    ASSERT_EQ(Init(), 0);
    {
        RawDb raw(file.Path());
        // Two broken texts: in 'bad' the byte 01 is followed by 04, in 'lone' it is the last byte.
        // Both give -1, apart from the -2 of a missing key, and neither read may touch its output.
        ASSERT_TRUE(raw.Exec("INSERT INTO common_blob VALUES('bad', CAST(X'020104' AS TEXT)),"
                             "('lone', CAST(X'026101' AS TEXT))"));
    }
    std::string value = "old";
    EXPECT_EQ(store->GetValue("absent", value, "binary"), -2);
    EXPECT_EQ(store->GetValue("bad", value, "binary"), -1);
    EXPECT_EQ(store->GetValue("lone", value, "binary"), -1);
    EXPECT_EQ(value, "old");
    EXPECT_EQ(store->GetValue("absent", value, "common"), -2);
    EXPECT_EQ(value, "old");
}

}  // namespace
