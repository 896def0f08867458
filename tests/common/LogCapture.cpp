/*
 * Points logger 0 at a fresh folder, lets the test run, then stops the service and reads the files
 * back. Collect does this once, on the first query or in the destructor. It fills m_lines with the
 * raw lines and m_messages with the text of the debug lines. Anything logged after that first
 * query is not seen, so queries belong after the code under test.
 */
#include "LogCapture.h"

#include <windows.h>

#include "InstallFolder.h"
#include "logbook"

using quillet::logbook::ILogbookManager;

namespace {

std::string ToAnsi(const std::wstring& text)
{
    const int cb = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator, which the string supplies itself, hence one character
    // less.
    std::string out(cb > 0 ? cb - 1 : 0, '\0');
    if (cb > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], cb, nullptr, nullptr);
    return out;
}

// Appends the lines of each file under the folder, subfolders included; files that can't be opened
// are skipped.
void ReadLines(const std::wstring& strDir, std::vector<std::string>& lines)
{
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW((strDir + L"\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring strName = data.cFileName;
        if (strName == L"." || strName == L"..") continue;
        const std::wstring strPath = strDir + L"\\" + strName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ReadLines(strPath, lines);
            continue;
        }
        // Sharing write access lets a file be read even if something still has it open for
        // writing.
        HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) continue;
        std::string bytes(GetFileSize(hFile, nullptr), '\0');
        DWORD dwRead = 0;
        if (!bytes.empty()) ReadFile(hFile, &bytes[0], static_cast<DWORD>(bytes.size()), &dwRead, nullptr);
        CloseHandle(hFile);
        // Cut to what was really read, so a failed read yields no lines instead of a run of zero
        // bytes.
        bytes.resize(dwRead);
        size_t start = 0;
        // Only text ended by CR LF counts as a line: "a\r\nb" gives "a" alone.
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(bytes.substr(start, end - start));
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
}

// "<date> <time> [<thread>] LOG_DEBUG <message> <file>:<line>": the message alone, or
// nothing for a line of another level.
bool DebugMessage(const std::string& line, std::string& message)
{
    static const std::string kLevel = "] LOG_DEBUG ";
    const size_t begin = line.find(kLevel);
    if (begin == std::string::npos) return false;
    message = line.substr(begin + kLevel.size());
    const size_t suffix = message.rfind(' ');
    const size_t colon = message.rfind(':');
    // The tail is cut only if a colon follows the last blank and nothing but digits follow the
    // colon. "list ready main.cpp:42" becomes "list ready", while "list ready" stays whole.
    if (suffix != std::string::npos && colon != std::string::npos && colon > suffix &&
        message.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        message.erase(suffix);
    return true;
}

}  // namespace

LogCapture::LogCapture() : m_strDir(MakeTestFolder(L"log " + CurrentTestName()))
{
    ILogbookManager* pLog = ILogbookManager::instance();
    pLog->setLoggerPath(0, ToAnsi(m_strDir).c_str());
    // Turns on the file-and-line suffix that DebugMessage strips off again.
    pLog->setLoggerFileLine(0, true);
    pLog->start();
    pLog->setLoggerLevel(0, quillet::logbook::LOG_TRACE);
}

LogCapture::~LogCapture()
{
    // The service must be stopped before its files are deleted; after an earlier query this does
    // nothing.
    Collect();
    RemoveTree(m_strDir);
}

void LogCapture::Collect()
{
    // Without this guard a second query would stop the service again and add every line twice.
    if (m_bCollected) return;
    m_bCollected = true;
    ILogbookManager::instance()->stop();
    ReadLines(m_strDir, m_lines);
    std::string message;
    for (const auto& line : m_lines)
        if (DebugMessage(line, message)) m_messages.push_back(message);
}

const std::vector<std::string>& LogCapture::Messages()
{
    Collect();
    return m_messages;
}

int LogCapture::Count(const std::string& strMessage)
{
    int n = 0;
    for (const auto& message : Messages())
        if (message == strMessage) ++n;
    return n;
}

bool LogCapture::AnyLineContains(const std::string& strText)
{
    Collect();
    // Searches the raw lines, so unlike Count it also finds text logged at other levels.
    for (const auto& line : m_lines)
        if (line.find(strText) != std::string::npos) return true;
    return false;
}
