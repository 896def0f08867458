// Checks on what the LogonUI stand-in printed. The DLL's log echo shares its standard output
// and may land between two of its lines, so the checks look at the stand-in's own lines only.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// The output without the DLL's log lines ("20..." dated lines with a " LOG_" level).
inline std::string WithoutLogLines(const std::string& output)
{
    std::string kept;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(at, end - at);
        if (line.find(" LOG_") == std::string::npos || line.compare(0, 2, "20") != 0)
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
