#include "TestProcess.h"

#include <windows.h>

#include "TestPaths.h"

namespace testsupport {

namespace {

struct Reading {
    HANDLE from;
    std::string text;
};

DWORD WINAPI ReadToTheEnd(void* param)
{
    Reading& reading = *static_cast<Reading*>(param);
    char buf[4096];
    DWORD n;
    while (ReadFile(reading.from, buf, sizeof buf, &n, nullptr) && n > 0)
        reading.text.append(buf, n);
    return 0;
}

}  // namespace

ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments, unsigned long timeoutMs)
{
    ProgramRun run;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring path = program.find(L'\\') == std::wstring::npos ? ProgramDir() + program : program;
    std::wstring command = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    if (started) {
        run.processId = pi.dwProcessId;
        // Read on a thread of its own, so that a program that does not end cannot hold the
        // caller in the read.
        Reading reading{readEnd, {}};
        HANDLE reader = CreateThread(nullptr, 0, ReadToTheEnd, &reading, 0, nullptr);
        if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_TIMEOUT) {
            run.timedOut = true;
            TerminateProcess(pi.hProcess, WAIT_TIMEOUT);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        if (reader) {
            WaitForSingleObject(reader, INFINITE);
            CloseHandle(reader);
        }
        run.output = reading.text;
        DWORD code = ~0ul;
        GetExitCodeProcess(pi.hProcess, &code);
        run.exitCode = code;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    std::string text;
    for (size_t i = 0; i < run.output.size(); ++i)
        if (!(run.output[i] == '\r' && i + 1 < run.output.size() && run.output[i + 1] == '\n'))
            text += run.output[i];
    run.output = text;
    return run;
}

}  // namespace testsupport
