// Runs the logging service for one test, writing logger 0 at trace level into a folder of
// the test's own, and hands back the messages of the lines it wrote.
#pragma once
#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops the service (so every queued line is written) and gives the message of each
    // line, in the order written, without the line header and the file-and-line suffix.
    const std::vector<std::string>& Messages();
    // Lines whose message is exactly the text.
    int Count(const std::string& strMessage);
    // Whether any line holds the text anywhere (header and suffix included).
    bool AnyLineContains(const std::string& strText);

private:
    void Collect();

    std::wstring m_strDir;
    bool m_bCollected = false;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_messages;
};
