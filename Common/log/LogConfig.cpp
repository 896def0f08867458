// The logging configuration text: one section per logger, key=value lines for its settings.
#include "LogConfig.h"

#include <cstdio>
#include <cstdlib>

#include "LogerManager.h"

namespace quillet {
namespace logbook {

namespace {

// Only A to Z change, so the bytes of UTF-8 text pass through whatever the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// All values but "false" and "0" count as true, an empty one included, so "display=" switches the
// display on. The caller lowers the value first, which is why "FALSE" works too.
bool ConfigBool(const std::string& value)
{
    return value != "false" && value != "0";
}

// The text up to its first NUL, as a C string would end it.
std::string UpToNul(const std::string& content)
{
    return content.substr(0, content.find('\0'));
}

void PrintLoadError(const std::string& path)
{
    printf(" !!! !!! !!! !!!\r\n");
    printf(" !!! !!! logbook load config file error. filename=%s  !!! !!! \r\n", path.c_str());
    printf(" !!! !!! !!! !!!\r\n");
}

}  // namespace

void trimConfigToken(std::string& text, const std::string& extra)
{
    if (text.empty())
        return;
    // The mark has to go before the trimming: it is not among the trimmed characters, so it would
    // stop the search below at once and stay glued to the first key.
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    const std::string trimmed = extra + "\r\n\t ";
    const size_t first = text.find_first_not_of(trimmed);
    // A token made up only of trimmed characters ends up empty, which callers test for.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(trimmed);
    text = text.substr(first, last - first + 1);
}

// Only the first delimiter splits, so a value may hold more of them: "path=a=b" gives "path" and
// "a=b".
std::pair<std::string, std::string> splitAtDelimiter(const std::string& text, const std::string& delimiter)
{
    const size_t at = text.find(delimiter);
    if (at == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, at), text.substr(at + delimiter.size())};
}

bool LogerManager::loadConfigFile(const char* path)
{
    if (!path)
        return false;
    // Acquire pairs with the release store below: a thread that sees the flag set also sees the
    // finished configFile string. The name must therefore not change once the flag is up, which is
    // why a second call is turned away.
    if (configFileSet.load(std::memory_order_acquire)) {
        printf(" !!! !!! !!! !!!\r\n");
        printf(" !!! !!! logbook configure error: too many calls to Config. the old config file=%s,  the new config "
               "file=%s !!! !!! \r\n",
               configFile.c_str(), path);
        printf(" !!! !!! !!! !!!\r\n");
        return false;
    }
    // Counts as the one call even when the file cannot be read; the writer reads it from now on.
    configFile = path;
    configFileSet.store(true, std::memory_order_release);

    LogFileHandler file;
    file.open(path, "rb");
    if (!file.isOpen()) {
        PrintLoadError(path);
        return false;
    }
    return applyConfigText(UpToNul(file.readContent()), false);
}

bool LogerManager::loadConfigText(const char* text)
{
    if (!text)
        return false;
    return applyConfigText(text, false);
}

bool LogerManager::reloadConfigFile()
{
    if (!configFileSet.load(std::memory_order_acquire))
        return false;
    LogFileHandler file;
    file.open(configFile.c_str(), "rb");
    if (!file.isOpen()) {
        PrintLoadError(configFile);
        return false;
    }
    return applyConfigText(UpToNul(file.readContent()), true);
}

// Shared end of the two loads and the reload. The text is first parsed into templates, then each
// template is handed to the setters of its logger. With update false a missing logger is created;
// with update true it is skipped, so a reload changes only loggers that exist already.
bool LogerManager::applyConfigText(const std::string& text, bool update)
{
    uint32_t sum = 0;
    for (unsigned char c : text)
        sum += c;
    // A text with the byte sum of the last one counts as unchanged.
    if (configChecksum.exchange(sum) == sum)
        return true;

    // The map is sorted by section name, so new loggers are created in that order and not in the
    // order of the text.
    std::map<std::string, LoggerState> templates;
    parseConfigText(text, templates);
    for (const auto& entry : templates) {
        const LoggerState& t = entry.second;
        int32_t id = findLogger(entry.first.c_str());
        if (id == -1) {
            if (update)
                continue;
            id = CreateLogger(entry.first.c_str());
            if (id == -1)
                continue;
        }
        // Each setting is passed on, even one the section does not mention; that one carries the
        // default of a fresh LoggerState, not the logger's present value.
        enableLogger(id, t.enable);
        setLoggerName(id, t.name.c_str());
        setLoggerPath(id, t.path.c_str());
        setLoggerLevel(id, t.level);
        setLoggerFileLine(id, t.fileline);
        setLoggerDisplay(id, t.display);
        setLoggerOutFile(id, t.outfile);
        setLoggerLimitsize(id, t.limitsize);
        setLoggerMonthdir(id, t.monthdir);
        setLoggerReserveTime(id, t.reserve);
    }
    return true;
}

// Cuts the text into lines and feeds them one by one to parseConfigTextLine; section lives here
// because it must last from a header to the settings under it. The line results are not used, so a
// bad line never stops the parse.
bool LogerManager::parseConfigText(const std::string& text, std::map<std::string, LoggerState>& templates)
{
    std::string section;
    // Counts the pieces as they are cut, for the warnings: in a text with CR LF endings the second
    // line of text is number 3.
    int32_t number = 1;
    if (text.empty())
        return true;
    // Every CR and every LF ends a line, so a CR LF pair also yields an empty line.
    for (size_t at = 0;; ++number) {
        const size_t end = text.find_first_of("\r\n", at);
        parseConfigTextLine(text.substr(at, end == std::string::npos ? std::string::npos : end - at), number, section,
                            templates);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return true;
}

// Handles one line: a "[name]" header starts a template and becomes the current section, and a
// "key=value" line changes the template of that section. False means the line held nothing usable:
// blank, a comment, or a setting without a section.
bool LogerManager::parseConfigTextLine(const std::string& line, int32_t number, std::string& section,
                                       std::map<std::string, LoggerState>& templates)
{
    std::pair<std::string, std::string> parts = splitAtDelimiter(line, "=");
    std::string& key = parts.first;
    std::string& value = parts.second;
    if (key.empty())
        return false;
    trimConfigToken(key, "");
    trimConfigToken(value, "");
    if (key.empty() || key[0] == '#')
        return false;

    if (key[0] == '[') {
        trimConfigToken(key, "[]");
        // "main" in any case becomes "Main"; other section names keep their case, so "[Net]" and
        // "[net]" are two loggers.
        section = Lower(key) == "main" ? "Main" : key;
        // The current section has already moved to the repeated name, so the settings that follow
        // land in the first template and override its earlier values.
        if (templates.count(section)) {
            printf("logbook configure warning: duplicate logger key:[%s] at line: %d \r\n", section.c_str(), number);
            return true;
        }
        LoggerState& fresh = templates[section];
        fresh.enable = true;
        fresh.key = section;
        fresh.name = section;
        return true;
    }

    // Settings ahead of the first header end up here, as no template has been made for them yet.
    auto found = templates.find(section);
    if (found == templates.end()) {
        printf("logbook configure warning: not found current logger name:[%s] at line:%d, key=%s, value=%s \r\n",
               section.c_str(), number, key.c_str(), value.c_str());
        return false;
    }
    LoggerState& t = found->second;
    key = Lower(key);
    // Path and name are dealt with before the value is lowered, because their case must survive.
    if (key == "path") {
        t.path = value;
        return true;
    }
    if (key == "name") {
        t.name = value;
        return true;
    }
    value = Lower(value);
    if (key == "level") {
        static const std::pair<const char*, int32_t> kLevels[] = {
            {"trace", LOG_TRACE}, {"all", LOG_TRACE},     {"debug", LOG_DEBUG}, {"info", LOG_INFO},
            {"warn", LOG_WARN},   {"warning", LOG_WARN},  {"error", LOG_ERROR}, {"alarm", LOG_ALARM},
            {"fatal", LOG_FATAL},
        };
        // An unknown level name matches nothing and leaves the template's level as it was.
        for (const auto& level : kLevels)
            if (value == level.first)
                t.level = level.second;
    } else if (key == "display") {
        t.display = ConfigBool(value);
    } else if (key == "outfile") {
        t.outfile = ConfigBool(value);
    } else if (key == "monthdir") {
        t.monthdir = ConfigBool(value);
    } else if (key == "fileline") {
        t.fileline = ConfigBool(value);
    } else if (key == "enable") {
        t.enable = ConfigBool(value);
    } else if (key == "limitsize") {
        // atoi gives 0 for text that does not start with a number.
        t.limitsize = static_cast<uint32_t>(atoi(value.c_str()));
    } else if (key == "reserve") {
        t.reserve = atoi(value.c_str());
    }
    // An unknown key is passed over without a warning and still counts as handled.
    return true;
}

}  // namespace logbook
}  // namespace quillet
