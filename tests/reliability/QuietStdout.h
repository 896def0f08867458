// Standard output sent to NUL for the object's life: for code that prints its warnings there
// many thousand times over.
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace fuzz {

class QuietStdout {
public:
    QuietStdout()
    {
        static const int nul = _open("NUL", _O_WRONLY);  // opened once: this runs per case
        std::fflush(stdout);
        m_saved = _dup(1);
        _dup2(nul, 1);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        _dup2(m_saved, 1);
        _close(m_saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved = -1;
};

}  // namespace fuzz
