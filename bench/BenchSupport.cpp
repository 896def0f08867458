/*
 * Takes times, condenses samples into statistics and prints the results for the benchmark
 * programs. Raw counter differences become nanoseconds through two figures, the clock's own cost
 * and the length of a tick, each measured on first use and then kept for the process. Calling for
 * them before a timed section keeps that measuring out of it. Output goes to one shared stream,
 * and scratch folders are cleared both when created and when destroyed.
 */
#include "BenchSupport.h"

#include <psapi.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace bench {

namespace {

// Null stands for standard output; the stream is borrowed and not closed here.
FILE* g_report = nullptr;

FILE* Report()
{
    return g_report ? g_report : stdout;
}

double QpcSeconds()
{
    // The frequency is fixed while the system runs, so one query is enough.
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perSecond;
}

// folder must end with a backslash, because names are appended to it directly. Contents go first,
// since RemoveDirectoryA removes only an empty folder.
void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + "\\");
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        // An open search can keep the folder in use, so it is closed before the removal.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

uint64_t CountInFile(const std::string& path, const std::string& marker)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file)
        return 0;
    const size_t block = 1 << 20;
    std::string window;  // the tail of the last block, so a marker split across blocks counts
    std::unique_ptr<char[]> buffer(new char[block]);
    uint64_t count = 0;
    size_t got;
    while ((got = fread(buffer.get(), 1, block, file.get())) > 0) {
        window.append(buffer.get(), got);
        size_t at = 0;
        while ((at = window.find(marker, at)) != std::string::npos) {
            ++count;
            at += marker.size();
        }
        // One byte less than the marker is kept: enough for any split beginning, too little for a
        // whole marker to be found again. For "abc", a block ending in "ab" keeps "ab", and a "c"
        // opening the next block completes it.
        const size_t keep = std::min(window.size(), marker.size() - 1);
        window.erase(0, window.size() - keep);
    }
    return count;
}

}  // namespace

uint64_t CycleClock::now()
{
    // The first fence lets earlier instructions finish before the counter is read; the second
    // keeps later ones from starting ahead of the read.
    _mm_lfence();
    const uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

double CycleClock::nanosPerTick()
{
    static const double ns = [] {
        const double q0 = QpcSeconds();
        const uint64_t t0 = now();
        Sleep(200);
        const double q1 = QpcSeconds();
        const uint64_t t1 = now();
        // Both ends read the two clocks in the same order, so the delay between the reads largely
        // cancels out. If 0.2 s pass in 600,000,000 ticks, the result is about 0.333 ns per tick.
        return (q1 - q0) * 1e9 / static_cast<double>(t1 - t0);
    }();
    return ns;
}

uint64_t CycleClock::overheadTicks()
{
    static const uint64_t ticks = [] {
        std::vector<uint64_t> pairs(100000);
        for (uint64_t& p : pairs) {
            const uint64_t a = now();
            p = now() - a;
        }
        // The median ignores the few pairs stretched by an interrupt, which would pull a mean
        // upwards.
        std::nth_element(pairs.begin(), pairs.begin() + pairs.size() / 2, pairs.end());
        return pairs[pairs.size() / 2];
    }();
    return ticks;
}

double WallSeconds()
{
    return QpcSeconds();
}

Distribution ValueDistribution(std::vector<double>& values)
{
    Distribution d;
    d.count = values.size();
    if (values.empty())
        return d;
    double sum = 0;
    for (double v : values) {
        sum += v;
        d.max = std::max(d.max, v);
    }
    d.mean = sum / static_cast<double>(values.size());
    const size_t mid = values.size() / 2;
    // Puts at mid the value a full sort would place there, without sorting the rest. For an even
    // count that is the upper middle one: index 2 of 4.
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    d.median = values[mid];
    // With 200 values this is index 198, the second largest; with 100 or fewer it is the maximum.
    const size_t high = std::min(values.size() - 1, values.size() * 99 / 100);
    std::nth_element(values.begin(), values.begin() + high, values.end());
    d.p99 = values[high];
    return d;
}

Distribution TickDistribution(std::vector<uint64_t>& samples)
{
    const uint64_t overhead = CycleClock::overheadTicks();
    const double ns = CycleClock::nanosPerTick();
    std::vector<double> values;
    values.reserve(samples.size());
    // A sample below the median overhead counts as 0, because the unsigned subtraction would wrap
    // to a huge number.
    for (uint64_t s : samples)
        values.push_back(static_cast<double>(s > overhead ? s - overhead : 0) * ns);
    return ValueDistribution(values);
}

WorkingSet ProcessWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    WorkingSet ws;
    // If the query fails, both figures stay 0.
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        ws.current = counters.WorkingSetSize;
        ws.peak = counters.PeakWorkingSetSize;
    }
    return ws;
}

void ReportTo(FILE* stream)
{
    g_report = stream;
}

void Summary(const std::string& name, double value)
{
    // Six significant digits, without an exponent for large counts.
    fprintf(Report(), value >= 1e5 ? "SUMMARY %s %.0f\n" : "SUMMARY %s %.6g\n", name.c_str(), value);
    fflush(Report());
}

void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(Report(), format, args);
    va_end(args);
    fprintf(Report(), "\n");
    fflush(Report());
}

ScratchFolder::ScratchFolder(const std::string& tag)
{
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    folder = std::string(temp) + "quorlin_bench_" + std::to_string(GetCurrentProcessId()) + "_" + tag + "\\";
    // Process ids are reused, so a folder left by an earlier process may carry the same name.
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(folder);
}

// folder needs its trailing backslash here too; one that cannot be searched counts as 0.
uint64_t CountLinesWith(const std::string& folder, const std::string& marker)
{
    uint64_t count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            count += CountLinesWith(folder + name + "\\", marker);
        else
            count += CountInFile(folder + name, marker);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

}  // namespace bench
