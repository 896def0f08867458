// Folders and files of the logging tests, each test with its own folder in the shared prefix.
#pragma once
#include <windows.h>

#include <set>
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
// Names of the folders directly in a folder that match a pattern, sorted.
std::vector<std::string> FoldersIn(const std::string& folder, const std::string& pattern);
// Every file below a folder, concatenated in name order.
std::string AllText(const std::string& folder);
std::vector<std::string> Lines(const std::string& text);  // split at CR LF
int CountOf(const std::string& text, const std::string& part);
void RemoveTree(const std::string& path);
std::string TempFolder();  // with a trailing backslash

// The process's temporary folder (TMP) moved elsewhere for the object's life.
class TempFolderMoved {
public:
    explicit TempFolderMoved(const std::string& folder);
    ~TempFolderMoved();
    TempFolderMoved(const TempFolderMoved&) = delete;
    TempFolderMoved& operator=(const TempFolderMoved&) = delete;

private:
    char saved[MAX_PATH] = {};
};

// Ids of the threads of this process.
std::set<DWORD> ThreadsOfThisProcess();
// Ids of the threads of this process that are not in before.
std::set<DWORD> ThreadsSince(const std::set<DWORD>& before);
// Waits up to two seconds for every thread in the set to end.
bool AllEnded(const std::set<DWORD>& threads);

}  // namespace logtest
