// The file-log object: fixes the system's logging when the module loads (logger 0 writes
// under "Log" in the temporary folder at trace level), plus three small appenders that write a
// timestamped line straight into a text file.
#pragma once

class CFileLog {
public:
    CFileLog();
    ~CFileLog();
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    // Appends one line to the dated path; not for two threads at once.
    void Write(const char* format, ...);

private:
    char buffer[4096];
    char path[260];  // empty when the temporary folder gave no usable path
};

// Append one line to "c:\Test.log"; they share one buffer, so not for two threads at once.
void WriteTestLogA(const char* format, ...);
void WriteTestLogW(const wchar_t* format, ...);
