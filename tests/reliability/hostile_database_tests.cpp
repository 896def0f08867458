// Configuration databases with random bytes written over their pages, run through every store
// operation. A small page size gives many pages (tables, indexes, overflow chains) to damage
// in a small file. Each case writes a file and opens it a few times, some milliseconds under
// Wine, so the run holds fewer cases than the in-memory ones; QUORLIN_FUZZ_COUNT runs more.
#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "MoxSqlite.h"
#include "MoxSqliteTestFiles.h"
#include "RandomCases.h"

namespace {

using fuzz::Rng;
using storetest::RawDb;
using storetest::TempDbFile;

constexpr size_t kPageSize = 512;

const char* const kNetworks[] = {storetest::kElecName, storetest::kEmerName, storetest::kNetName, "common", "binary",
                                 "unknown"};
const char* const kKeys[] = {"userinfo", "username", "pwd", "desktoptype", "defaultuser", "k3", "k17", "absent"};

// The product's five tables, rows in each, long values spilling onto overflow pages.
std::string PristineDatabase(const TempDbFile& file)
{
    if (!file.WriteBytes("")) return {};
    {
        RawDb raw(file.Path());
        std::string sql = "PRAGMA page_size=" + std::to_string(kPageSize) + ";";
        for (const char* table : {"userinfo_elec", "userinfo_emer", "userinfo_net", "common", "common_blob"})
            sql += std::string("CREATE TABLE [") + table + "]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255));";
        if (!raw.Exec(sql)) return {};
    }
    CMoxSqlite* store = CMoxSqlite::GetInstance();
    if (store->InitDB(file.Path().c_str()) != 0) return {};
    for (const char* net : kNetworks) {
        for (int i = 0; i < 24; ++i) {
            const std::string key = i < 5 ? kKeys[i] : "k" + std::to_string(i);
            const std::string value = std::string(static_cast<size_t>(i * 37 % 700), static_cast<char>('a' + i % 26)) + "'v";
            store->SetValue(key.c_str(), value.c_str(), net);
        }
    }
    return file.ReadBytes();
}

void Damage(Rng& rng, std::string& bytes)
{
    const size_t pages = bytes.size() / kPageSize;
    switch (rng.Below(6)) {
    case 0:  // scattered bytes
        for (int i = rng.Between(1, 32); i > 0; --i) bytes[rng.Below(static_cast<uint32_t>(bytes.size()))] = static_cast<char>(rng.Byte());
        break;
    case 1: {  // one whole page
        const size_t page = rng.Below(static_cast<uint32_t>(pages));
        for (size_t i = 0; i < kPageSize; ++i) bytes[page * kPageSize + i] = static_cast<char>(rng.Byte());
        break;
    }
    case 2: {  // a run inside a page, header and cell pointers included
        const size_t page = rng.Below(static_cast<uint32_t>(pages));
        const size_t begin = rng.Below(kPageSize), length = rng.Between(1, 64);
        for (size_t i = begin; i < begin + length && i < kPageSize; ++i) bytes[page * kPageSize + i] = static_cast<char>(rng.Byte());
        break;
    }
    case 3:  // the file header and the schema's first page
        for (int i = rng.Between(1, 4); i > 0; --i) bytes[rng.Below(kPageSize)] = static_cast<char>(rng.Byte());
        break;
    case 4:  // cut short
        bytes.resize(rng.Below(static_cast<uint32_t>(bytes.size())));
        break;
    default:  // single bits, as a failing disk flips them
        for (int i = rng.Between(1, 8); i > 0; --i) bytes[rng.Below(static_cast<uint32_t>(bytes.size()))] ^= static_cast<char>(1 << rng.Below(8));
        break;
    }
}

}  // namespace

// Catches a store that crashes or hangs on a damaged file, answers a code outside its own
// for an operation, lets an exception out, or leaves the file open (and so undeletable) on a
// failure path.
TEST(HostileInput, StoreOperationsOnDamagedDatabasesStayWithinTheirCodes)
{
    TempDbFile file;
    const std::string pristine = PristineDatabase(file);
    ASSERT_GT(pristine.size(), 40 * kPageSize);
    ASSERT_TRUE(file.Remove());
    CMoxSqlite* store = CMoxSqlite::GetInstance();
    const std::wstring journal = file.Path() + L"-journal";

    fuzz::RunCases(15008, 2500, [&](Rng& rng, int) {
        std::string bytes = pristine;
        Damage(rng, bytes);
        ASSERT_TRUE(file.WriteBytes(bytes));

        // Once the path is set every operation opens the file itself; InitDB is one of them.
        if (rng.OneIn(3)) {
            const int code = store->InitDB(file.Path().c_str());
            EXPECT_TRUE(code == 0 || code == -1) << "InitDB " << code;
        }
        for (int op = rng.Between(1, 3); op > 0; --op) {
            const char* net = kNetworks[rng.Below(6)];
            const char* key = kKeys[rng.Below(8)];
            std::string value = "before";
            std::map<std::string, std::string> values;
            switch (rng.Below(8)) {
            case 0: case 1: case 2: {
                const int code = store->GetValue(key, value, net);
                EXPECT_TRUE(std::set<int>({0, -1, -2, -5}).count(code)) << "GetValue " << code;
                if (code != 0) {
                    EXPECT_EQ("before", value) << "GetValue " << code << " wrote its output";
                }
                break;
            }
            case 3: case 4: case 5: {
                const int code = store->GetAllValues(values, net);
                EXPECT_TRUE(std::set<int>({0, -1, -2}).count(code)) << "GetAllValues " << code;
                break;
            }
            case 6: {
                const int code = store->SetValue(key, "new'value", net);
                EXPECT_TRUE(std::set<int>({0, -1, -4}).count(code)) << "SetValue " << code;
                break;
            }
            default: {
                values[key] = "all'values";
                const int code = store->SetAllValues({{net, values}});
                EXPECT_TRUE(code == 0 || code == -1) << "SetAllValues " << code;
                break;
            }
            }
        }
        EXPECT_TRUE(file.Remove()) << "the database is still open, error " << GetLastError();
        DeleteFileW(journal.c_str());
    });
}
