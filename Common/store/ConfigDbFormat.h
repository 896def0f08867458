// Layout of the configuration database: its five key/value tables, how each is found and
// created, what its columns hold, and which network name leads to which table.
#pragma once

namespace configdb {

// What a table's value column holds.
enum class ValueCoding {
    Utf8Text,    // text, UTF-8 (writers and readers use the system code page; the store converts)
    BinaryText,  // a byte string in the text coding of BinaryCoder.h; keys stored unconverted
};

struct TableInfo {
    const char* szName;
    ValueCoding coding;
};

// The tables in the order in which they are tested and created.
inline constexpr TableInfo g_tables[] = {
    {"userinfo_elec", ValueCoding::Utf8Text},
    {"userinfo_emer", ValueCoding::Utf8Text},
    {"userinfo_net", ValueCoding::Utf8Text},
    {"common", ValueCoding::Utf8Text},
    {"common_blob", ValueCoding::BinaryText},
};
inline constexpr int g_nTables = sizeof g_tables / sizeof g_tables[0];

inline constexpr char g_szBlobTable[] = "common_blob";
inline constexpr char g_szKeyColumn[] = "key";
inline constexpr char g_szValueColumn[] = "value";

// Both take the table name for %s. Table names only ever come from g_tables.
inline constexpr char g_szCreateTableFormat[] =
    "CREATE TABLE [%s]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));";
// A count below 1 means the table is missing.
inline constexpr char g_szTableExistsFormat[] =
    "select count(*) from sqlite_master where type='table' and name='%s'";
// Writes one row: the table for %s, then the key and the value as literals. No column list, so
// a table of that name with other columns refuses the row and keeps what its columns held.
inline constexpr char g_szReplaceRowFormat[] = "REPLACE INTO %s VALUES(%Q,%Q);";

struct NetTableEntry {
    const char* szNetName;  // bytes, compared byte for byte and case-sensitively
    const char* szTable;
};

// Callers name a network by its display name, never a table. The three network names are
// their code page 936 (GBK) bytes; any other name maps to no table.
inline constexpr NetTableEntry g_netTables[] = {
    {"\xB5\xE7\xD7\xD3\xD5\xFE\xCE\xF1\xCD\xE2\xCD\xF8", "userinfo_elec"},  // 电子政务外网
    {"\xD3\xA6\xBC\xB1\xD6\xB8\xBB\xD3\xCD\xF8", "userinfo_emer"},          // 应急指挥网
    {"\xBB\xA5\xC1\xAA\xCD\xF8", "userinfo_net"},                           // 互联网
    {"common", "common"},
    {"binary", "common_blob"},
};
inline constexpr int g_nNetTables = sizeof g_netTables / sizeof g_netTables[0];

}  // namespace configdb
