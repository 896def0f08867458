// Runs another program of the build and collects what it printed.
#pragma once
#include <string>

namespace testsupport {

struct ProgramRun {
    unsigned long exitCode = ~0ul;  // ~0 when the program could not be started
    bool timedOut = false;          // ended by the caller's time-out
    std::string output;             // standard output and standard error, lines ending in \n
    unsigned long processId = 0;    // the id it ran under, for the files named after it
};

// Runs program (a file name in ProgramDir(), or a full path) with the given command-line
// arguments and waits for it; one still running after timeoutMs is ended there.
ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments, unsigned long timeoutMs = ~0ul);

}  // namespace testsupport
