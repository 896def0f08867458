// Logging configuration texts of random content, each applied to fresh services in two forms
// that must configure alike: once as generated, once with other line ends, blanks around
// keys and values, keys and words in upper case, and ignorable lines in between.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LogerManager.h"
#include "RandomCases.h"

namespace {

using fuzz::Rng;
using quillet::logbook::LOGGER_MAX;
using quillet::logbook::LoggerState;
using quillet::logbook::LogerManager;

// Every setting of every logger, as one text to compare.
std::string Settings(const LogerManager& service)
{
    std::ostringstream out;
    for (int id = 0; id < LOGGER_MAX; ++id) {
        const LoggerState& s = service.loggerState(id);
        out << id << " key=" << s.key << " name=" << s.name << " path=" << s.path << " level=" << s.level
            << " display=" << s.display << " outfile=" << s.outfile << " monthdir=" << s.monthdir
            << " limitsize=" << s.limitsize << " enable=" << s.enable << " fileline=" << s.fileline
            << " reserve=" << s.reserve << "\n";
    }
    return out.str();
}

struct Line {
    std::string key, value;  // value unused for a section or a raw line
    bool section = false, raw = false, hasValue = true;
};

std::string Garbage(Rng& rng, size_t maxLength)
{
    std::string text;
    for (size_t i = rng.Below(static_cast<uint32_t>(maxLength) + 1); i > 0; --i) {
        char c = static_cast<char>(rng.OneIn(3) ? rng.ByteOf("[]=# \t\xEF\xBB\xBF") : rng.Byte());
        if (c == '\r' || c == '\n' || c == '\0') c = '_';
        text += c;
    }
    return text;
}

std::vector<Line> RandomConfig(Rng& rng)
{
    static const char* const sections[] = {"main", "MAIN", "Main", "net", "Net", "alpha", "zeta", "x y", "\xD6\xD0",
                                           "[n]", "a]b"};
    static const char* const keys[] = {"path", "name", "level", "display", "outfile", "monthdir",
                                       "fileline", "enable", "limitsize", "reserve", "colour"};
    static const char* const words[] = {"trace", "all", "debug", "info", "warn", "warning", "error", "alarm", "fatal",
                                        "loud", "false", "0", "true", "no", "", "12abc", "-7", "4294967295",
                                        "99999999999", " 3", "D:\\Logs\\Net", "./here", "a=b", "#x"};
    std::vector<Line> lines;
    const bool manyLoggers = rng.OneIn(200);  // enough new keys to fill the table
    for (int n = rng.Below(30); n > 0; --n) {
        Line line;
        switch (rng.Below(6)) {
        case 0:
            line.section = true;
            line.key = manyLoggers ? "k" + std::to_string(rng.Below(40)) : sections[rng.Below(11)];
            break;
        case 1:
            line.raw = true;
            line.key = Garbage(rng, 40);
            break;
        default:
            line.key = keys[rng.Below(11)];
            line.value = rng.OneIn(5) ? Garbage(rng, 30) : words[rng.Below(24)];
            line.hasValue = !rng.OneIn(10);
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Blanks(Rng& rng)
{
    std::string text;
    for (int i = rng.Below(3); i > 0; --i) text += rng.OneIn(2) ? ' ' : '\t';
    return text;
}

// plain: the lines as generated, LF-ended. Otherwise the same configuration written another way.
std::string Written(Rng& rng, const std::vector<Line>& lines, bool plain)
{
    static const char* const ignorable[] = {"", "   ", "\t", "# a comment = x", "  #[main]", "=value", "\xEF\xBB\xBF  "};
    static const char* const ends[] = {"\n", "\r\n", "\r", "\n\n"};
    std::string text;
    for (const Line& line : lines) {
        if (!plain && rng.OneIn(4)) text += std::string(ignorable[rng.Below(7)]) + ends[rng.Below(4)];
        std::string written;
        if (line.raw) {
            written = line.key;
        } else if (line.section) {
            written = plain ? "[" + line.key + "]" : Blanks(rng) + "[" + Blanks(rng) + line.key + Blanks(rng) + "]" + Blanks(rng);
        } else if (plain) {
            written = line.key + (line.hasValue ? "=" + line.value : "");
        } else {
            const bool keepsCase = line.key == "path" || line.key == "name";
            written = Blanks(rng) + Upper(line.key) + Blanks(rng);
            if (line.hasValue) written += "=" + Blanks(rng) + (keepsCase ? line.value : Upper(line.value)) + Blanks(rng);
        }
        text += written + (plain ? "\n" : ends[rng.Below(4)]);
    }
    return text;
}

}  // namespace

// Catches a parser that crashes on malformed lines, gets its line splitting, trimming or case
// folding wrong (the two forms then configure differently), answers false, or changes
// anything when the same text comes again.
TEST(HostileInput, ConfigTextsWrittenTwoWaysConfigureTheLoggersAlike)
{
    fuzz::RunCases(15010, 10000, [&](Rng& rng, int) {
        const std::vector<Line> lines = RandomConfig(rng);
        const std::string plain = Written(rng, lines, true);
        const std::string other = Written(rng, lines, false);

        LogerManager first, second;
        ASSERT_TRUE(first.loadConfigText(plain.c_str()));
        const std::string settings = Settings(first);
        ASSERT_TRUE(first.loadConfigText(plain.c_str()));
        ASSERT_EQ(settings, Settings(first)) << "the same text again changed the loggers";
        ASSERT_TRUE(second.loadConfigText(other.c_str()));
        ASSERT_EQ(settings, Settings(second)) << "configured by:\n" << plain << "\nand by:\n" << other;
    }, true);  // the parser's warnings
}
