// A database file of one test in the Wine temp folder, removed before and after the test
// together with its journal and write-ahead-log files.
#pragma once
#include <string>

class TempDb
{
public:
    // The name is made of the running test's name and the process id.
    explicit TempDb(const char* szSuffix = "");
    TempDb(const TempDb&) = delete;
    TempDb& operator=(const TempDb&) = delete;
    ~TempDb();

    const char* path() const { return m_strPath.c_str(); }  // UTF-8, as the wrapper takes it
    const std::wstring& widePath() const { return m_strWidePath; }

    void remove() const;

private:
    std::string m_strPath;
    std::wstring m_strWidePath;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
