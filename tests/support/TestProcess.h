// Runs another program of the build and collects what it printed.
#pragma once
#include <string>

namespace testsupport {

struct ProgramRun {
    unsigned long exitCode = ~0ul;  // ~0 when the program could not be started
    std::string output;             // standard output and standard error, lines ending in \n
    unsigned long processId = 0;    // the id it ran under, for the files named after it
};

// Runs program (a file name in ProgramDir(), or a full path) with the given command-line
// arguments and waits for it.
ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments);

}  // namespace testsupport
