// The store when the engine runs out of memory in the middle of an operation: an operation that
// answers 0 has done its work, any other answer is -1.
#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "MoxSqliteFixture.h"

using storetest::R;
using storetest::RawDb;
using storetest::Row;
using ValueMap = CMoxSqlite::ValueMap;

namespace {

// Puts an allocator in front of the engine's own (the product's zeroing one) that, once armed,
// lets a number of allocations through and fails every one after them.
class EngineMemory {
public:
    EngineMemory()
    {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &s_engine);
        sqlite3_mem_methods failing = s_engine;
        failing.xMalloc = Malloc;
        failing.xRealloc = Realloc;
        m_bInstalled = sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) == SQLITE_OK;
    }
    ~EngineMemory()
    {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_MALLOC, &s_engine);
    }
    EngineMemory(const EngineMemory&) = delete;
    EngineMemory& operator=(const EngineMemory&) = delete;

    bool Installed() const { return m_bInstalled; }
    void RunOutAfter(int nAllocations)
    {
        s_nLeft = nAllocations;
        s_bRanOut = false;
    }
    // Disarms; says whether an allocation failed since arming.
    bool Restore()
    {
        s_nLeft = -1;
        return s_bRanOut;
    }

private:
    static bool Refuse()
    {
        if (s_nLeft < 0)
            return false;
        if (s_nLeft > 0) {
            --s_nLeft;
            return false;
        }
        s_bRanOut = true;
        return true;
    }
    static void* Malloc(int nBytes) { return Refuse() ? nullptr : s_engine.xMalloc(nBytes); }
    static void* Realloc(void* pBlock, int nBytes) { return Refuse() ? nullptr : s_engine.xRealloc(pBlock, nBytes); }

    static inline sqlite3_mem_methods s_engine{};
    static inline int s_nLeft = -1;
    static inline bool s_bRanOut = false;
    bool m_bInstalled = false;
};

class MoxSqliteMemory : public storetest::MoxSqliteStore {
protected:
    void SetUp() override
    {
        storetest::MoxSqliteStore::SetUp();
        ASSERT_TRUE(memory.Installed());
        ASSERT_EQ(Init(), 0);
    }

    void Exec(const char* sql)
    {
        RawDb raw(file.Path());
        ASSERT_TRUE(raw.Exec(sql));
    }

    EngineMemory memory;
};

// One operation: what it needs on the file first, the operation, and what its 0 must have done.
struct Operation {
    const char* what;
    const char* before;
    std::function<int()> run;
    std::function<void()> checkDone;
};

TEST_F(MoxSqliteMemory, EveryOperationRunningOutOfMemoryAnswersMinusOneOrHasDoneItsWork)
{
    std::string value;
    ValueMap out;
    const std::string coded = "\x01\x60\x61\x62";  // "abc"
    const char* const storeCoded = "REPLACE INTO common_blob VALUES('token', CAST(X'01606162' AS TEXT))";
    const Operation operations[] = {
        {"SetValue common", "DELETE FROM common", [&] { return store->SetValue("desktoptype", "2", "common"); },
         [&] { EXPECT_EQ(KeyValues("common"), std::vector<Row>{R({"desktoptype", "2"})}); }},
        {"SetValue binary", "DELETE FROM common_blob", [&] { return store->SetValue("token", "abc", "binary"); },
         [&] { EXPECT_EQ(KeyValues("common_blob"), std::vector<Row>{R({"token", coded})}); }},
        {"SetAllValues", "DELETE FROM common; DELETE FROM common_blob",
         [&] { return store->SetAllValues({{"common", {{"a", "1"}, {"b", "2"}}}, {"binary", {{"token", "abc"}}}}); },
         [&] {
             EXPECT_EQ(KeyValues("common"), (std::vector<Row>{R({"a", "1"}), R({"b", "2"})}));
             EXPECT_EQ(KeyValues("common_blob"), std::vector<Row>{R({"token", coded})});
         }},
        {"GetValue common", "REPLACE INTO common VALUES('desktoptype', '3')",
         [&] { return store->GetValue("desktoptype", value = "old", "common"); }, [&] { EXPECT_EQ(value, "3"); }},
        {"GetValue binary", storeCoded, [&] { return store->GetValue("token", value = "old", "binary"); },
         [&] { EXPECT_EQ(value, "abc"); }},
        {"GetAllValues common", "DELETE FROM common; INSERT INTO common VALUES('a', '1'), ('b', '2')",
         [&] { return store->GetAllValues(out = {}, "common"); },
         [&] { EXPECT_EQ(out, (ValueMap{{"a", "1"}, {"b", "2"}})); }},
        {"GetAllValues binary", storeCoded, [&] { return store->GetAllValues(out = {}, "binary"); },
         [&] { EXPECT_EQ(out, (ValueMap{{"token", "abc"}})); }},
    };
    for (const Operation& op : operations) {
        bool bRanOut = true;
        for (int n = 0; bRanOut; ++n) {
            ASSERT_LT(n, 20000) << op.what << " never got through";
            Exec(op.before);
            memory.RunOutAfter(n);
            const int code = op.run();
            bRanOut = memory.Restore();
            SCOPED_TRACE(std::string(op.what) + ", memory running out after " + std::to_string(n) + " allocations");
            // Every operation opens a connection, which takes memory from the engine: without a
            // refusal here the engine's allocations are not watched and no case below means anything.
            if (n == 0) {
                EXPECT_TRUE(bRanOut) << "the engine took no memory through the failing allocator";
            }
            if (code == 0) {
                op.checkDone();
            } else {
                EXPECT_EQ(code, -1);
                EXPECT_TRUE(bRanOut) << "it failed with all the memory it asked for";
            }
            if (HasFailure())
                return;
        }
    }
}

}  // namespace
