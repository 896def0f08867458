#include "LogTestSupport.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace logtest {

namespace {

std::string WithSeparator(const std::string& folder)
{
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        return folder + '\\';
    return folder;
}

struct Entry {
    std::string name;
    bool isFolder;
};

// The entries of a folder that match a pattern, "." and ".." left out, sorted by name.
std::vector<Entry> EntriesIn(const std::string& folder, const std::string& pattern)
{
    std::vector<Entry> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((WithSeparator(folder) + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

std::vector<std::string> NamesIn(const std::string& folder, const std::string& pattern, bool folders)
{
    std::vector<std::string> names;
    for (const Entry& entry : EntriesIn(folder, pattern))
        if (entry.isFolder == folders)
            names.push_back(entry.name);
    return names;
}

}  // namespace

std::string TempFolder()
{
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    return dir;
}

TestFolder::TestFolder(const std::string& tag)
{
    std::ostringstream name;
    name << TempFolder() << "qlog_" << GetCurrentProcessId() << "_" << tag << "\\";
    folder = name.str();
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
        FindClose(search);
    }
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
    return NamesIn(folder, "*", false);
}

std::vector<std::string> FoldersIn(const std::string& folder, const std::string& pattern)
{
    return NamesIn(folder, pattern, true);
}

std::string AllText(const std::string& folder)
{
    const std::string base = WithSeparator(folder);
    std::string text;
    for (const Entry& entry : EntriesIn(base, "*"))
        text += entry.isFolder ? AllText(base + entry.name) : ReadFile(base + entry.name);
    return text;
}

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
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TempFolderMoved::TempFolderMoved(const std::string& folder)
{
    GetEnvironmentVariableA("TMP", saved, sizeof saved);
    SetEnvironmentVariableA("TMP", folder.c_str());
}

TempFolderMoved::~TempFolderMoved()
{
    SetEnvironmentVariableA("TMP", saved);
}

std::set<DWORD> ThreadsOfThisProcess()
{
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

std::set<DWORD> ThreadsSince(const std::set<DWORD>& before)
{
    std::set<DWORD> made;
    for (DWORD id : ThreadsOfThisProcess())
        if (!before.count(id))
            made.insert(id);
    return made;
}

bool AllEnded(const std::set<DWORD>& threads)
{
    auto alive = [](DWORD id) {
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (!thread)
            return false;
        const bool running = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
        CloseHandle(thread);
        return running;
    };
    for (int i = 0; i < 200; ++i) {
        bool any = false;
        for (DWORD id : threads)
            any = any || alive(id);
        if (!any)
            return true;
        Sleep(10);
    }
    return false;
}

}  // namespace logtest
