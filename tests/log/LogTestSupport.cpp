#include "LogTestSupport.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace logtest {

std::string TempFolder()
{
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    return dir;
}

TestFolder::TestFolder(const std::string& tag)
{
    std::ostringstream name;
    // The process id keeps test processes running side by side apart, and the tag separates
    // folders within one process. Id 1234 with tag "roll" gives "qlog_1234_roll\" under the temp
    // folder.
    name << TempFolder() << "qlog_" << GetCurrentProcessId() << "_" << tag << "\\";
    folder = name.str();
    // Process ids are reused, so an earlier run may have left a folder of this name; a second live
    // object with the same tag would empty the first one's folder.
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    RemoveTree(folder);
}

void RemoveTree(const std::string& path)
{
    std::string base = path;
    if (!base.empty() && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    DWORD attributes = GetFileAttributesA(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(base.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..")
                RemoveTree(base + "\\" + name);
        } while (FindNextFileA(search, &found));
        // An open search handle keeps the folder in use, so it is closed before the folder is
        // removed.
        FindClose(search);
    }
    // Only an empty folder can be removed, which is why the entries go first.
    RemoveDirectoryA(base.c_str());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::string base = folder;
    if (!base.empty() && base.back() != '\\' && base.back() != '/')
        base += '\\';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string AllText(const std::string& folder)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '\\' && base.back() != '/')
        base += '\\';
    std::string text;
    std::vector<std::string> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((base + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return text;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            entries.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end());
    for (const std::string& name : entries) {
        std::string full = base + name;
        if (GetFileAttributesA(full.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            text += AllText(full);
        else
            text += ReadFile(full);
    }
    return text;
}

// Only "\r\n" ends a line; a lone "\n" stays inside it. "a\r\n\r\nb" gives "a", "" and "b", while
// a final "\r\n" adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // Resumes after the whole match, so overlaps don't count: "aa" is found twice in "aaaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace logtest
