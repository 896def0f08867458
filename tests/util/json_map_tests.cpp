/*
 * Checks the conversion between a string map and JSON text in both directions. JsonToMap merges
 * string members into the map it is given, and MapToJson replaces its output string. Both return 0
 * on success, and the reader returns 1 for text it refuses. The last test chains the two, so what
 * the writer escapes the reader has to restore.
 */
#include "JsonMap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using StringMap = std::map<std::string, std::string>;

TEST(JsonMap, JsonToMapCopiesStringMembersOnly)
{
    // "a" shows overwriting and "c" shows that keys absent from the JSON survive. The refused
    // cases expect this map back unchanged, even '{"a":"x"' which breaks off after a complete
    // member.
    const StringMap before{{"a", "old"}, {"c", "kept"}};
    struct Case { std::string json; int result; StringMap after; } cases[] = {
        {R"({"a":"x","b":1})", 0, {{"a", "x"}, {"c", "kept"}}},
        {"{\"a\":\"x\", /* note */ \"d\":\"y\" // end\n}", 0, {{"a", "x"}, {"c", "kept"}, {"d", "y"}}},
        {R"({"a":{"x":"y"},"e":[1],"f":true,"g":null,"h":2.5})", 0, before},
        {R"({"u":"\u4e2d","v":"中"})", 0, {{"a", "old"}, {"c", "kept"}, {"u", "\xE4\xB8\xAD"}, {"v", "中"}}},
        {"{}", 0, before},
        {"null", 0, before},
        {"not json", 1, before},
        {R"({"a":"x")", 1, before},
        {"", 1, before},
        // Valid JSON, but no object to take members from.
        {R"(["a","b"])", 1, before},
        {R"("text")", 1, before},
        {"42", 1, before},
        // Deeper than the reader takes: refused, not thrown.
        {std::string(5000, '['), 1, before},
    };
    for (const auto& c : cases) {
        StringMap map = before;
        EXPECT_EQ(JsonToMap(c.json.c_str(), map), c.result) << c.json.substr(0, 60);
        EXPECT_EQ(map, c.after) << c.json.substr(0, 60);
    }
}

TEST(JsonMap, MapToJsonWritesOneLineOfStrings)
{
    std::string out = "previous";
    EXPECT_EQ(MapToJson({{"b", "2"}, {"a", "1"}}, out), 0);
    EXPECT_EQ(out, "{\"a\":\"1\",\"b\":\"2\"}\n");

    EXPECT_EQ(MapToJson({}, out), 0);
    // An empty map is written as null, not {}; the reader accepts null as having no members, so
    // the two still fit together.
    EXPECT_EQ(out, "null\n");

    EXPECT_EQ(MapToJson({{"q", "say \"hi\"\\"}}, out), 0);
    EXPECT_EQ(out, "{\"q\":\"say \\\"hi\\\"\\\\\"}\n");

    // Text bytes are written as they are, whatever their code.
    EXPECT_EQ(MapToJson({{"k", "\xE4\xB8\xAD"}, {"g", "\xD6\xD0"}}, out), 0);
    // Members follow the map's key order, so "g" comes out before "k".
    EXPECT_EQ(out, "{\"g\":\"\xD6\xD0\",\"k\":\"\xE4\xB8\xAD\"}\n");
}

TEST(JsonMap, RoundTripKeepsEveryByte)
{
    const StringMap in{{"中文", "电子政务外网"}, {"empty", ""}, {"line", "a\nb\tc\x01"}, {"e", "\xC3\xA9"},
                       {"\xD6\xD0\xCE\xC4", "\xB5\xE7\xD7\xD3"}, {"nul", std::string("a\0b", 3)}};
    std::string json;
    ASSERT_EQ(MapToJson(in, json), 0);
    // The one raw line end is the closing one, so the \n inside "a\nb" must have been escaped.
    EXPECT_EQ(json.find('\n'), json.size() - 1);
    StringMap back;
    // Passing c_str() works for the value with a zero byte only because the writer escapes it; a
    // raw zero would end the text early.
    ASSERT_EQ(JsonToMap(json.c_str(), back), 0);
    EXPECT_EQ(back, in);
}
