// Checks on what the LogonUI stand-in printed. The DLL's log echo shares its standard output
// and may land between two of its lines, so the checks look at the stand-in's own lines only.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// A line of the DLL's log echo starts with its header: "YYYY-MM-DD hh:mm:ss.mmm [thread] LOG_".
inline bool IsLogLine(const std::string& line)
{
    const char shape[] = "####-##-## ##:##:##.### [";
    size_t at = 0;
    for (; shape[at]; ++at) {
        if (at >= line.size())
            return false;
        const bool digit = line[at] >= '0' && line[at] <= '9';
        if (shape[at] == '#' ? !digit : line[at] != shape[at])
            return false;
    }
    const size_t close = line.find_first_not_of("0123456789", at);
    return close != at && close != std::string::npos && line.compare(close, 6, "] LOG_") == 0;
}

// The output without the DLL's log lines.
inline std::string WithoutLogLines(const std::string& output)
{
    std::string kept;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(at, end - at);
        if (!IsLogLine(line))
            kept += line;
        at = end;
    }
    return kept;
}

// The lines appear in this order among the stand-in's lines, possibly with others between them.
inline void ExpectInOrder(const std::string& output, const std::vector<std::string>& lines)
{
    const std::string own = WithoutLogLines(output);
    size_t at = 0;
    for (const auto& line : lines) {
        size_t found = own.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << output;
        at = found + line.size();
    }
}

// How often the text (which may span lines) stands in the stand-in's lines.
inline size_t Occurrences(const std::string& output, const std::string& text)
{
    const std::string own = WithoutLogLines(output);
    size_t n = 0;
    for (size_t at = own.find(text); at != std::string::npos; at = own.find(text, at + 1))
        ++n;
    return n;
}

}  // namespace testsupport
