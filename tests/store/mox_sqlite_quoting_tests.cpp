// Callers' texts in the statements of the store, under code page 936: a lead byte right before
// a quote would, if the statement were converted after its texts were quoted, take the quote
// with it into one character and let the rest of the text run as SQL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "MoxSqliteFixture.h"

using storetest::kEmerName;
using storetest::kNetName;
using storetest::RawDb;
using ValueMap = CMoxSqlite::ValueMap;

namespace {

class MoxSqliteQuoting : public storetest::MoxSqliteStore {};

// Every key begins with a tag of its own, ASCII up to a colon, which any conversion keeps.
std::string Tag(const char* kind, int lead)
{
    char tag[16];
    std::snprintf(tag, sizeof tag, "%s%02X:", kind, lead);
    return tag;
}

std::string TagOf(const std::string& key)
{
    return key.substr(0, key.find(':') + 1);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A character of the code page with this lead byte that the platform converts there and back
// unchanged; empty when the lead byte has none.
std::string GbkCharacter(int lead)
{
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F)
            continue;
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail), '\0'};
        wchar_t wide[4] = {};
        char back[8] = {};
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, -1, wide, 4) == 2 &&
            WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof back, nullptr, nullptr) == 3 &&
            std::string(back) == bytes)
            return bytes;
    }
    return std::string();
}

TEST_F(MoxSqliteQuoting, ALeadByteBeforeAQuoteNeverEndsATextAndValidTextRoundTrips)
{
    ASSERT_EQ(GetACP(), 936u);
    ASSERT_EQ(Init(), 0);
    const std::string dropNet = "'); DROP TABLE userinfo_net; --";
    const std::string dropElec = ",1); DROP TABLE userinfo_elec; --";
    std::map<std::string, std::set<std::string>> tags;  // of the rows written, by table
    ValueMap blobs, gbkTexts;

    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        SCOPED_TRACE(Tag("lead byte ", lead));
        const std::string l(1, static_cast<char>(lead));

        // A value whose quote the lead byte would take; a key ending in a lead byte, which would
        // take the quote that closes the key.
        EXPECT_EQ(store->SetValue(Tag("v", lead).c_str(), (l + dropNet).c_str(), "common"), 0);
        EXPECT_EQ(store->SetValue((Tag("k", lead) + l).c_str(), dropElec.c_str(), "common"), 0);
        EXPECT_EQ(store->SetAllValues({{kEmerName, {{Tag("v", lead), l + dropNet}, {Tag("k", lead) + l, dropElec}}},
                                       {"binary", {{Tag("s", lead) + l + dropNet, l + dropNet}}}}),
                  0);
        // Byte strings keep the caller's bytes, key and value alike.
        const std::string blobKey = Tag("b", lead) + l + dropNet;
        EXPECT_EQ(store->SetValue(blobKey.c_str(), (l + dropNet).c_str(), "binary"), 0);
        tags["common"].insert({Tag("v", lead), Tag("k", lead)});
        tags["userinfo_emer"].insert({Tag("v", lead), Tag("k", lead)});
        blobs[Tag("s", lead) + l + dropNet] = l + dropNet;
        blobs[blobKey] = l + dropNet;

        // Valid text of the code page with quotes around and between its characters.
        const std::string gbk = GbkCharacter(lead);
        if (!gbk.empty()) {
            const std::string text = "'" + gbk + "'" + gbk + "''" + gbk;
            EXPECT_EQ(store->SetValue(Tag("g", lead).c_str(), text.c_str(), kNetName), 0);
            std::string read;
            EXPECT_EQ(store->GetValue(Tag("g", lead).c_str(), read, kNetName), 0);
            EXPECT_EQ(read, text);
            tags["userinfo_net"].insert(Tag("g", lead));
            gbkTexts[Tag("g", lead)] = text;
        }

        // A read's key matches its own row only.
        std::string value = "old";
        const std::string orAll = Tag("none", lead) + l + "' OR '1'='1";
        EXPECT_EQ(store->GetValue(orAll.c_str(), value, "common"), -2);
        EXPECT_EQ(store->GetValue(orAll.c_str(), value, "binary"), -2);
        EXPECT_EQ(store->GetValue(blobKey.c_str(), value, "binary"), 0);
        EXPECT_EQ(value, l + dropNet);

        // A network name is only looked up in the name map.
        const std::string net = "common" + l + "'; DROP TABLE common; --";
        ValueMap out;
        value = "old";
        EXPECT_EQ(store->SetValue("net", "v", net.c_str()), -4);
        EXPECT_EQ(store->GetValue("net", value, net.c_str()), -5);
        EXPECT_EQ(store->GetAllValues(out, net.c_str()), -2);
        EXPECT_EQ(store->SetAllValues({{net, {{"net", "v"}}}}), 0);
        EXPECT_EQ(value, "old");
        EXPECT_TRUE(out.empty());
    }

    RawDb raw(file.Path());
    EXPECT_EQ(raw.Tables(), std::vector<std::string>(std::begin(storetest::kTables), std::end(storetest::kTables)));
    for (const char* table : {"userinfo_elec", "userinfo_emer", "userinfo_net", "common"}) {
        const std::vector<storetest::Row> rows = KeyValues(table);
        std::set<std::string> found;
        for (const storetest::Row& row : rows) {
            found.insert(TagOf(row[0].value_or("")));
            // The whole text after the lead byte stayed in its value.
            if (TagOf(row[0].value_or(""))[0] != 'g') {
                EXPECT_TRUE(EndsWith(row[1].value_or(""), dropNet.substr(1)) || EndsWith(row[1].value_or(""), dropElec))
                    << table << " " << row[0].value_or("");
            }
        }
        EXPECT_EQ(rows.size(), tags[table].size()) << table;
        EXPECT_EQ(found, tags[table]) << table;
    }
    ValueMap read;
    EXPECT_EQ(store->GetAllValues(read, "binary"), 0);
    EXPECT_EQ(read, blobs);
    read.clear();
    EXPECT_EQ(store->GetAllValues(read, kNetName), 0);
    EXPECT_EQ(read, gbkTexts);
    EXPECT_GT(gbkTexts.size(), 100u) << "most lead bytes have characters";
}

}  // namespace
