// The store's test fixture: a new, empty instance on a database file of the test's own, and
// that file's rows read through the engine directly.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "InstanceReleaser.h"
#include "MoxSqlite.h"
#include "MoxSqliteTestFiles.h"

namespace storetest {

inline const char* const kTables[] = {"userinfo_elec", "userinfo_emer", "userinfo_net", "common", "common_blob"};

inline Row R(std::initializer_list<std::optional<std::string>> columns)
{
    return Row(columns);
}

class MoxSqliteStore : public testing::Test {
protected:
    void SetUp() override
    {
        // Every case starts from a new, empty instance.
        { CInstanceReleaser release; }
        store = CMoxSqlite::GetInstance();
    }

    void TearDown() override
    {
        // The file can only be deleted once no connection holds it: every operation closed its own.
        if (file.Exists()) {
            EXPECT_TRUE(file.Remove()) << "the database is still open: " << GetLastError();
        }
    }

    int Init() { return store->InitDB(file.Path().c_str()); }

    std::vector<Row> KeyValues(const char* table)
    {
        RawDb raw(file.Path());
        return raw.Rows(std::string("select key, value from ") + table + " order by key");
    }

    CMoxSqlite* store = nullptr;
    TempDbFile file;
};

}  // namespace storetest
