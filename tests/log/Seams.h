// Test doubles for the clock, thread ids, Sleep, rand, the console and the runtime's formatter,
// bound in place of the imports of this test program. Each passes through to the real function
// until a test arms it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace seams {

// GetSystemTimeAsFileTime answers this instant (milliseconds since 1970 UTC) while set.
void SetClockMs(uint64_t unixMs);
void ClearClock();
// Milliseconds since 1970 UTC of a local calendar time.
uint64_t LocalUnixMs(int year, int month, int day, int hour, int minute, int second, int ms);

// GetCurrentThreadId answers this id while set.
void SetThreadId(DWORD id);
void ClearThreadId();

// rand answers these numbers in turn while set, and counts its calls.
void SetRandSequence(const std::vector<int>& numbers);
void ClearRand();
int RandCalls();

// Sleep on the calling thread is recorded instead of slept while recording.
void RecordSleeps();
void StopRecordingSleeps();
std::vector<DWORD> RecordedSleeps();

// While the gate is closed, a Sleep on any other thread waits at the gate; WaitUntilHeld
// returns once some thread waits there.
void CloseSleepGate();
bool WaitUntilHeld(DWORD timeoutMs);
void OpenSleepGate();

// While this gate is closed, the calling thread's next reads of the clock wait at it;
// WaitUntilClockHeld returns once that thread waits there.
void CloseClockGateOnThisThread();
bool WaitUntilClockHeld(DWORD timeoutMs);
void OpenClockGate();

// A console on standard output: its text attributes are recorded.
void ArmConsole(WORD attributes);
void DisarmConsole();
std::vector<WORD> ConsoleAttributes();
WORD CurrentConsoleAttribute();

// _vsnprintf_l writes as Windows' runtime does while armed, for %d %s %c %C %wc %ws %S and %%:
// at a wide character without a form in the code page it stops, without a NUL, and answers -1
// (Wine's drops the whole argument and puts a NUL there).
void ArmWindowsFormatter();
void DisarmWindowsFormatter();
struct WindowsFormatter {
    WindowsFormatter() { ArmWindowsFormatter(); }
    ~WindowsFormatter() { DisarmWindowsFormatter(); }
};

// Standard output (descriptor 1) redirected into a file for the object's life, and
// replayed on the real standard output at its end.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();

private:
    std::string path;
    int saved = -1;
};

// Standard output captured, with a console armed on it for the object's life.
struct ConsoleCapture {
    explicit ConsoleCapture(WORD attribute = 7) { ArmConsole(attribute); }
    ~ConsoleCapture() { DisarmConsole(); }
    StdoutCapture out;
};

}  // namespace seams
