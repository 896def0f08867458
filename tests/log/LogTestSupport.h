// Folders and files of the logging tests, each test with its own folder in the shared prefix.
#pragma once
#include <string>
#include <vector>

namespace logtest {

// <temp>\qlog_<pid>_<tag>\, created empty, removed with everything in it.
class TestFolder {
public:
    explicit TestFolder(const std::string& tag);
    ~TestFolder();
    // With a trailing backslash.
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);
// Names of the files (not folders) directly in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder);
// Every file below a folder, concatenated in name order.
std::string AllText(const std::string& folder);
std::vector<std::string> Lines(const std::string& text);  // split at CR LF
int CountOf(const std::string& text, const std::string& part);
void RemoveTree(const std::string& path);
std::string TempFolder();  // with a trailing backslash

}  // namespace logtest
