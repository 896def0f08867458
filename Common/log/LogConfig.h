// Helpers of the logging configuration text.
#pragma once
#include <string>
#include <utility>

namespace quillet {
namespace logbook {

// Drops a leading UTF-8 byte order mark, then the extra characters and CR, LF, tab and
// blank from both ends.
void trimConfigToken(std::string& text, const std::string& extra);

// (before, after) the first delimiter; (text, "") when there is none.
std::pair<std::string, std::string> splitAtDelimiter(const std::string& text, const std::string& delimiter);

}  // namespace logbook
}  // namespace quillet
