// A JSON object of string members as a map of strings, and back. Texts are the bytes of the
// JSON text (UTF-8).
#pragma once
#include <map>
#include <string>

// 0: the string members of the object are copied into out (others skipped, entries already
// there kept unless overwritten); a null root copies nothing. 1: the text is not valid JSON
// or not an object; out is unchanged.
int JsonToMap(const char* json, std::map<std::string, std::string>& out);

// Replaces out with the map as one line of JSON followed by a line feed; an empty map gives
// "null\n". Always 0.
int MapToJson(const std::map<std::string, std::string>& in, std::string& out);
