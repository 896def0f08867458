// The logging configuration text.
#include "LogConfig.h"

#include "LogerManager.h"

namespace quillet {
namespace logbook {

void trimConfigToken(std::string& text, const std::string& extra)
{
    if (text.empty())
        return;
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    const std::string trimmed = extra + "\r\n\t ";
    const size_t first = text.find_first_not_of(trimmed);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(trimmed);
    text = text.substr(first, last - first + 1);
}

std::pair<std::string, std::string> splitAtDelimiter(const std::string& text, const std::string& delimiter)
{
    const size_t at = text.find(delimiter);
    if (at == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, at), text.substr(at + delimiter.size())};
}

bool LogerManager::loadConfigFile(const char*)
{
    return false;
}

bool LogerManager::loadConfigText(const char*)
{
    return false;
}

bool LogerManager::reloadConfigFile()
{
    return false;
}

bool LogerManager::applyConfigText(const std::string&, bool)
{
    return false;
}

bool LogerManager::parseConfigText(const std::string&, std::map<std::string, LoggerState>&)
{
    return true;
}

bool LogerManager::parseConfigTextLine(const std::string&, int32_t, std::string&, std::map<std::string, LoggerState>&)
{
    return false;
}

}  // namespace logbook
}  // namespace quillet
