// Folder helpers of the log files.
#pragma once
#include <string>

namespace quillet {
namespace logbook {

bool isExistingDirectory(const std::string& path);
// Creates every missing folder along the path, the last one included.
bool makeDirectoryTree(const std::string& path);
// Backslashes become slashes, and the path ends in one.
void normalizeDirPath(std::string& path);

}  // namespace logbook
}  // namespace quillet
