#include "JsonMap.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstring>

int JsonToMap(const char* json, std::map<std::string, std::string>& out)
{
    Json::Value root;
    try {
        // The old reader, whose default features allow comments. jsoncpp documents it as
        // deprecated and some of its releases mark it so; the warning says nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
#pragma GCC diagnostic pop
        if (!reader.parse(json, json + std::strlen(json), root, true)) return 1;
    } catch (const Json::Exception&) {
        // Nesting beyond the reader's limit.
        return 1;
    }
    if (root.isNull()) return 0;
    if (!root.isObject()) return 1;

    for (const std::string& name : root.getMemberNames()) {
        const Json::Value& member = root[name];
        if (member.isString()) out[name] = member.asString();
    }
    return 0;
}

int MapToJson(const std::map<std::string, std::string>& in, std::string& out)
{
    Json::Value root;
    for (const auto& entry : in) root[entry.first] = Json::Value(entry.second);
    // The compact form of the old fast writer, with the text's bytes written as they are:
    // jsoncpp 1.9's FastWriter re-encodes every byte above 7F as a \u escape of a decoded
    // code point, which mangles text that is not UTF-8 (GBK text in particular).
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    out = Json::writeString(builder, root);
    out += '\n';
    return 0;
}
