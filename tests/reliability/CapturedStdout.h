// Standard output (descriptor 1, shared with every module on the same C runtime) written into
// a file for the object's life; what was written is read back once the capture ends.
#pragma once
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace fuzz {

class CapturedStdout {
public:
    explicit CapturedStdout(const std::string& file) : m_file(file)
    {
        std::fflush(stdout);
        m_saved = _dup(1);
        const int out = _open(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
        _dup2(out, 1);
        _close(out);
    }
    ~CapturedStdout() { End(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Ends the capture (once) and gives everything written meanwhile.
    std::string End()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            _dup2(m_saved, 1);
            _close(m_saved);
            m_saved = -1;
        }
        std::string text;
        if (FILE* in = std::fopen(m_file.c_str(), "rb")) {
            char chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
            std::fclose(in);
        }
        return text;
    }

private:
    std::string m_file;
    int m_saved = -1;
};

}  // namespace fuzz
