#include "Seams.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace seams {
namespace {

template <class Fn>
Fn Real(const wchar_t* module, const char* name)
{
    // The lookup by name gets past the import pointers defined below: a plain call to Sleep here
    // would land in FakeSleep again. The module must already be loaded, since GetModuleHandleW
    // does not load it.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

using ClockFn = VOID(WINAPI*)(LPFILETIME);
using ThreadIdFn = DWORD(WINAPI*)();
using SleepFn = VOID(WINAPI*)(DWORD);
using RandFn = int(__cdecl*)();
using StdHandleFn = HANDLE(WINAPI*)(DWORD);
using ScreenInfoFn = BOOL(WINAPI*)(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO);
using AttributeFn = BOOL(WINAPI*)(HANDLE, WORD);
using FormatFn = int(__cdecl*)(char*, size_t, const char*, _locale_t, va_list);

// Resolved on first use without a guard: the guard itself would ask for the thread id.
template <class Fn>
Fn Lazy(Fn& slot, const wchar_t* module, const char* name)
{
    if (!slot)
        slot = Real<Fn>(module, name);
    return slot;
}
ClockFn realClock;
ThreadIdFn realThreadId;
SleepFn realSleep;
RandFn realRand;
StdHandleFn realStdHandle;
ScreenInfoFn realScreenInfo;
AttributeFn realAttribute;
FormatFn realFormat;
ClockFn RealClock() { return Lazy(realClock, L"kernel32.dll", "GetSystemTimeAsFileTime"); }
ThreadIdFn RealThreadId() { return Lazy(realThreadId, L"kernel32.dll", "GetCurrentThreadId"); }
SleepFn RealSleep() { return Lazy(realSleep, L"kernel32.dll", "Sleep"); }
RandFn RealRand() { return Lazy(realRand, L"msvcrt.dll", "rand"); }
StdHandleFn RealStdHandle() { return Lazy(realStdHandle, L"kernel32.dll", "GetStdHandle"); }
ScreenInfoFn RealScreenInfo() { return Lazy(realScreenInfo, L"kernel32.dll", "GetConsoleScreenBufferInfo"); }
AttributeFn RealAttribute() { return Lazy(realAttribute, L"kernel32.dll", "SetConsoleTextAttribute"); }
FormatFn RealFormat() { return Lazy(realFormat, L"msvcrt.dll", "_vsnprintf_l"); }

// Each value has its own flag, so that 0 can be a set value too.
std::atomic<bool> clockSet{false};
std::atomic<uint64_t> clockMs{0};
std::atomic<bool> threadIdSet{false};
std::atomic<DWORD> threadId{0};

std::mutex randMutex;
bool randSet = false;
std::vector<int> randNumbers;
size_t randNext = 0;
int randCalls = 0;

// Holds the threads that pass it while it is closed, and tells once one waits there.
class Gate {
public:
    void Close()
    {
        // held is reset while the gate still lets threads through. In the other order a thread
        // could arrive between the two calls and set held, only to have it wiped, and
        // WaitUntilHeld would time out with a thread waiting.
        ResetEvent(held);
        ResetEvent(open);
    }
    void Open() { SetEvent(open); }
    bool WaitUntilHeld(DWORD timeoutMs) { return WaitForSingleObject(held, timeoutMs) == WAIT_OBJECT_0; }
    void Pass()
    {
        if (WaitForSingleObject(open, 0) == WAIT_OBJECT_0)
            return;
        // Signalled before the wait, since this thread can tell nothing once it blocks. held stays
        // set after Open, until the next Close.
        SetEvent(held);
        WaitForSingleObject(open, INFINITE);
    }

private:
    // Both events are manual-reset: one Open frees every waiting thread, and later ones pass until
    // Close. The gate starts open.
    HANDLE open = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

std::mutex sleepMutex;
// 0 means that no thread records; no running thread has that id. gateKeeper and clockHeldThread
// use 0 the same way.
std::atomic<DWORD> sleepRecorder{0};
std::vector<DWORD> sleeps;
Gate sleepGate;
std::atomic<DWORD> gateKeeper{0};
Gate clockGate;
std::atomic<DWORD> clockHeldThread{0};

// A made-up handle, recognised by its value alone. The console doubles answer for it themselves
// and send other handles on to the real functions, so one fetched while armed still works after
// DisarmConsole.
HANDLE const kFakeConsole = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7E5A));
std::atomic<bool> consoleArmed{false};
std::mutex consoleMutex;
WORD consoleAttribute = 7;
std::vector<WORD> attributes;

std::atomic<bool> windowsFormatterArmed{false};

VOID WINAPI FakeClock(LPFILETIME ft)
{
    // The gate comes before the look at clockSet, so a thread held here reads the clock as it
    // stands on release, including a time set while it waited.
    if (clockHeldThread != 0 && clockHeldThread == RealThreadId()())
        clockGate.Pass();
    if (!clockSet) {
        RealClock()(ft);
        return;
    }
    // FILETIME counts 100 ns steps since 1601: milliseconds become microseconds, the distance from
    // 1601 to 1970 is added, and the sum is multiplied by 10. For clockMs 0 this gives
    // 116444736000000000.
    uint64_t t = (clockMs.load() * 1000 + 11644473600000000ULL) * 10;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

DWORD WINAPI FakeThreadId()
{
    return threadIdSet ? threadId.load() : RealThreadId()();
}

VOID WINAPI FakeSleep(DWORD ms)
{
    const DWORD self = RealThreadId()();
    // Recording wins over the gate: the recording thread returns at once and neither sleeps nor
    // waits.
    if (sleepRecorder == self) {
        std::lock_guard<std::mutex> hold(sleepMutex);
        sleeps.push_back(ms);
        return;
    }
    // The thread that closed the gate is exempt, or its own Sleep would block the one that is to
    // open it.
    if (gateKeeper != 0 && gateKeeper != self)
        sleepGate.Pass();
    RealSleep()(ms);
}

HANDLE WINAPI FakeStdHandle(DWORD which)
{
    if (consoleArmed && which == STD_OUTPUT_HANDLE)
        return kFakeConsole;
    return RealStdHandle()(which);
}

BOOL WINAPI FakeScreenInfo(HANDLE h, PCONSOLE_SCREEN_BUFFER_INFO info)
{
    if (h != kFakeConsole)
        return RealScreenInfo()(h, info);
    std::lock_guard<std::mutex> hold(consoleMutex);
    *info = CONSOLE_SCREEN_BUFFER_INFO{};
    info->dwSize = {80, 25};
    // Answers the attribute last set through FakeAttribute, so code that reads the colour, changes
    // it and restores it sees its own changes.
    info->wAttributes = consoleAttribute;
    return TRUE;
}

BOOL WINAPI FakeAttribute(HANDLE h, WORD attribute)
{
    if (h != kFakeConsole)
        return RealAttribute()(h, attribute);
    std::lock_guard<std::mutex> hold(consoleMutex);
    consoleAttribute = attribute;
    attributes.push_back(attribute);
    return TRUE;
}

// At most `count` characters, as Windows' _vsnprintf_l counts them.
class CountedOutput {
public:
    CountedOutput(char* buffer, size_t count) : buffer(buffer), count(count) {}
    void put(char c)
    {
        if (length == count)
            overflow = true;
        else
            buffer[length++] = c;
    }
    void put(const char* text)
    {
        for (; *text; ++text)
            put(*text);
    }
    // False for a character without a form in the locale's code page.
    bool putWide(wchar_t c, _locale_t locale)
    {
        char bytes[MB_LEN_MAX];
        int n = 0;
        if (_wctomb_s_l(&n, bytes, sizeof bytes, c, locale) != 0)
            return false;
        for (int i = 0; i < n; ++i)
            put(bytes[i]);
        return true;
    }
    // -1 for a text longer than the room; a NUL behind the text while there is room.
    int end()
    {
        if (overflow)
            return -1;
        if (length < count)
            buffer[length] = '\0';
        return static_cast<int>(length);
    }

private:
    char* const buffer;
    const size_t count;
    size_t length = 0;
    bool overflow = false;
};

// Windows' _vsnprintf_l for the conversions %d %s %c %C %wc %ws %S %%: a wide text stops at its
// first character without a form in the code page, leaving the text up to it, no NUL, and -1.
int __cdecl FakeFormat(char* buffer, size_t count, const char* format, _locale_t locale, va_list args)
{
    if (!windowsFormatterArmed)
        return RealFormat()(buffer, count, format, locale, args);
    CountedOutput out(buffer, count);
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        const bool wide = f[1] == 'w';
        f += wide ? 2 : 1;
        if (*f == '%' && !wide) {
            out.put('%');
        } else if (*f == 'd' && !wide) {
            out.put(std::to_string(va_arg(args, int)).c_str());
        } else if (*f == 's' && !wide) {
            const char* text = va_arg(args, const char*);
            out.put(text ? text : "(null)");
        } else if (*f == 'c' && !wide) {
            out.put(static_cast<char>(va_arg(args, int)));
        } else if (*f == 'C' || (*f == 'c' && wide)) {
            // What Windows writes for a single character without a form is not stood in for.
            if (!out.putWide(static_cast<wchar_t>(va_arg(args, int)), locale))
                abort();
        } else if (*f == 'S' || (*f == 's' && wide)) {
            const wchar_t* text = va_arg(args, const wchar_t*);
            for (const wchar_t* c = text ? text : L"(null)"; *c; ++c)
                if (!out.putWide(*c, locale))
                    return -1;
        } else {
            abort();  // a conversion this stand-in does not write
        }
    }
    return out.end();
}

}  // namespace

// The value is stored before the flag, so a thread that finds the clock set never reads the value
// from before.
void SetClockMs(uint64_t unixMs) { clockMs = unixMs; clockSet = true; }
void ClearClock() { clockSet = false; }

uint64_t LocalUnixMs(int year, int month, int day, int hour, int minute, int second, int ms)
{
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets the C runtime decide whether daylight saving applies on that date.
    local.tm_isdst = -1;
    return static_cast<uint64_t>(_mktime64(&local)) * 1000 + static_cast<uint64_t>(ms);
}

void SetThreadId(DWORD id) { threadId = id; threadIdSet = true; }
void ClearThreadId() { threadIdSet = false; }

void SetRandSequence(const std::vector<int>& numbers)
{
    std::lock_guard<std::mutex> hold(randMutex);
    randSet = true;
    randNumbers = numbers;
    randNext = 0;
    randCalls = 0;
}
void ClearRand() { std::lock_guard<std::mutex> hold(randMutex); randSet = false; }
int RandCalls() { std::lock_guard<std::mutex> hold(randMutex); return randCalls; }

void RecordSleeps()
{
    std::lock_guard<std::mutex> hold(sleepMutex);
    sleeps.clear();
    sleepRecorder = RealThreadId()();
}
// The list is kept, so RecordedSleeps still answers afterwards; the next RecordSleeps empties it.
void StopRecordingSleeps() { sleepRecorder = 0; }
std::vector<DWORD> RecordedSleeps() { std::lock_guard<std::mutex> hold(sleepMutex); return sleeps; }

void CloseSleepGate()
{
    sleepGate.Close();
    gateKeeper = RealThreadId()();
}
bool WaitUntilHeld(DWORD timeoutMs) { return sleepGate.WaitUntilHeld(timeoutMs); }
void OpenSleepGate()
{
    sleepGate.Open();
    gateKeeper = 0;
}

void CloseClockGateOnThisThread()
{
    clockGate.Close();
    clockHeldThread = RealThreadId()();
}
bool WaitUntilClockHeld(DWORD timeoutMs) { return clockGate.WaitUntilHeld(timeoutMs); }
void OpenClockGate()
{
    // Called from another thread, as the one that closed the gate may be waiting in it.
    clockHeldThread = 0;
    clockGate.Open();
}

void ArmConsole(WORD attribute)
{
    std::lock_guard<std::mutex> hold(consoleMutex);
    consoleAttribute = attribute;
    attributes.clear();
    consoleArmed = true;
}
void DisarmConsole() { consoleArmed = false; }
std::vector<WORD> ConsoleAttributes() { std::lock_guard<std::mutex> hold(consoleMutex); return attributes; }
WORD CurrentConsoleAttribute() { std::lock_guard<std::mutex> hold(consoleMutex); return consoleAttribute; }

void ArmWindowsFormatter() { windowsFormatterArmed = true; }
void DisarmWindowsFormatter() { windowsFormatterArmed = false; }

StdoutCapture::StdoutCapture()
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::ostringstream name;
    // The name is unique to a process and thread, so a thread may have only one capture alive at a
    // time.
    name << dir << "qlog_stdout_" << GetCurrentProcessId() << "_" << RealThreadId()() << ".txt";
    path = name.str();
    // Text still buffered belongs to the real output; without the flush it would end up in the
    // file.
    fflush(stdout);
    saved = _dup(1);
    // Binary mode keeps CR LF as written, so tests can compare line ends exactly.
    int fd = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    _dup2(fd, 1);
    _close(fd);
}

StdoutCapture::~StdoutCapture()
{
    // Read while descriptor 1 still leads to the file. Restoring it closes the file, which can
    // then be deleted.
    const std::string captured = text();
    _dup2(saved, 1);
    _close(saved);
    DeleteFileA(path.c_str());
    // Replayed, so that whatever was printed meanwhile (test failures included) is seen.
    fwrite(captured.data(), 1, captured.size(), stdout);
    fflush(stdout);
}

std::string StdoutCapture::text()
{
    // Printed text may still sit in the stdio buffer. Each call reads the file from its start, so
    // it answers everything captured so far.
    fflush(stdout);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace seams

// The program's imports of these functions resolve here.
extern "C" {
decltype(&GetSystemTimeAsFileTime) __imp_GetSystemTimeAsFileTime = seams::FakeClock;
decltype(&GetCurrentThreadId) __imp_GetCurrentThreadId = seams::FakeThreadId;
decltype(&Sleep) __imp_Sleep = seams::FakeSleep;
decltype(&GetStdHandle) __imp_GetStdHandle = seams::FakeStdHandle;
decltype(&GetConsoleScreenBufferInfo) __imp_GetConsoleScreenBufferInfo = seams::FakeScreenInfo;
decltype(&SetConsoleTextAttribute) __imp_SetConsoleTextAttribute = seams::FakeAttribute;
decltype(&_vsnprintf_l) __imp__vsnprintf_l = seams::FakeFormat;

// Replaced by its own definition, not by an import pointer. Calls are counted only while a
// sequence is set, an empty one included, which answers 0.
int __cdecl rand(void)
{
    std::lock_guard<std::mutex> hold(seams::randMutex);
    if (!seams::randSet)
        return seams::RealRand()();
    ++seams::randCalls;
    if (seams::randNumbers.empty())
        return 0;
    // Starts over at the end: with {5, 9} the third call takes index 2 % 2 = 0 and answers 5
    // again.
    int n = seams::randNumbers[seams::randNext % seams::randNumbers.size()];
    ++seams::randNext;
    return n;
}
}
