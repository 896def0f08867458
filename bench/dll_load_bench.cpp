// DLL load: from LoadLibraryW of Quorlin64.dll to the return of the first DllGetClassObject,
// in 20 fresh processes (this program started again with --child), median. A second set of
// 20 first loads the system DLLs that Quorlin64.dll imports, as LogonUI has them loaded
// already, so that what remains is the DLL's own load and static initialisation. A third set
// loads the bare DLL built beside it (BareDll.dll: one export, no static objects) the same way,
// its imports loaded first too: the part of a load that any DLL of this build pays. A fourth
// set times, after such a load, the first provider the class object makes: its first log line
// makes the log writer, which the load leaves for that line.
#include <windows.h>
#include <unknwn.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Guids.h"
#include "PeImage.h"
#include "TestPaths.h"

namespace {

constexpr int kLoads = 20;

// Owner of a handle this program opened.
struct Handle {
    HANDLE h = nullptr;
    ~Handle()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// What a child loads, and how.
struct LoadMode {
    const char* option;
    const wchar_t* dll;  // beside this program
    bool bare;           // has no class to give
    bool preload;
    bool firstProvider;  // the figure is the first provider's making, not the load
    const char* what;
    const char* summary;
};

// The two sets whose medians are compared at the end.
constexpr size_t kPreloaded = 1, kBarePreloaded = 2;
const LoadMode kModes[] = {
    {"--child", L"Quorlin64.dll", false, false, false, "Quorlin64.dll, nothing loaded before",
     "dll.load_to_class_object.median_ms"},
    {"--child-preloaded", L"Quorlin64.dll", false, true, false, "Quorlin64.dll, with its imports already loaded",
     "dll.load_to_class_object.preloaded.median_ms"},
    {"--child-bare-preloaded", L"BareDll.dll", true, true, false, "the bare DLL, with its imports already loaded",
     "dll.bare.load_to_export.preloaded.median_ms"},
    {"--child-first-provider", L"Quorlin64.dll", false, true, true,
     "Quorlin64.dll with its imports loaded, its first provider (the first log line makes the writer)",
     "dll.first_provider.preloaded.median_ms"},
};

int Child(const LoadMode& mode)
{
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const std::wstring path = testsupport::ProgramDir() + mode.dll;
    if (mode.preload) {
        PeImage image;
        if (!image.Load(path))
            return 6;
        for (const PeImport& import : image.imports)
            if (!LoadLibraryA(import.dll.c_str()))
                return 7;
    }
    const double t0 = bench::WallSeconds();
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return 3;
    auto getClassObject = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!getClassObject)
        return 4;
    IUnknown* factory = nullptr;
    const HRESULT hr = getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    const double t1 = bench::WallSeconds();
    if (mode.bare ? hr != CLASS_E_CLASSNOTAVAILABLE : FAILED(hr) || !factory)
        return 5;
    double firstMs = 0;
    if (mode.firstProvider) {
        IUnknown* provider = nullptr;
        const double f0 = bench::WallSeconds();
        if (FAILED(static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IUnknown,
                                                                        reinterpret_cast<void**>(&provider))))
            return 8;
        firstMs = (bench::WallSeconds() - f0) * 1e3;
        provider->Release();
    }
    if (factory)
        factory->Release();
    const double t2 = bench::WallSeconds();
    FreeLibrary(module);
    const double t3 = bench::WallSeconds();
    // Marked, since the DLL may echo log lines on the same output.
    printf("\nload-ms %.6f unload-ms %.6f first-ms %.6f\n", (t1 - t0) * 1e3, (t3 - t2) * 1e3, firstMs);
    fflush(stdout);
    return 0;
}

// Starts one child and reads its figures; false when it failed.
bool OneLoad(const std::wstring& self, const LoadMode& mode, double& loadMs, double& unloadMs, double& firstMs)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    Handle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0))
        return false;
    SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.h;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + self + L"\" " + std::wstring(mode.option, mode.option + strlen(mode.option));
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(self.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    Handle process{pi.hProcess}, thread{pi.hThread};
    CloseHandle(writeEnd.h);
    writeEnd.h = nullptr;

    std::string output;
    char chunk[256];
    DWORD got = 0;
    while (ReadFile(readEnd.h, chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    WaitForSingleObject(process.h, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.h, &code);
    if (code != 0) {
        bench::Say("a child failed with exit code %lu", code);
        return false;
    }
    const size_t at = output.rfind("\nload-ms ");
    return at != std::string::npos &&
           sscanf(output.c_str() + at + 1, "load-ms %lf unload-ms %lf first-ms %lf", &loadMs, &unloadMs, &firstMs) == 3;
}

// One set of fresh processes; answers the median, or a negative number when a child failed.
double LoadSet(const std::wstring& self, const LoadMode& mode)
{
    std::vector<double> loads, unloads, firsts;
    for (int i = 0; i < kLoads; ++i) {
        double loadMs = 0, unloadMs = 0, firstMs = 0;
        if (!OneLoad(self, mode, loadMs, unloadMs, firstMs)) {
            bench::Say("FAILED: load %d of %s", i + 1, mode.what);
            return -1;
        }
        loads.push_back(loadMs);
        unloads.push_back(unloadMs);
        firsts.push_back(firstMs);
    }
    const bench::Distribution load = bench::ValueDistribution(loads);
    const bench::Distribution unload = bench::ValueDistribution(unloads);
    if (mode.firstProvider) {
        const bench::Distribution first = bench::ValueDistribution(firsts);
        bench::Say("CreateInstance of the first provider, %s, %d fresh processes: median %.3f ms, mean %.3f ms, "
                   "max %.3f ms",
                   mode.what, kLoads, first.median, first.mean, first.max);
        bench::Summary(mode.summary, first.median);
        return first.median;
    }
    bench::Say("LoadLibraryW to the first DllGetClassObject, %s, %d fresh processes: median %.3f ms, "
               "mean %.3f ms, max %.3f ms",
               mode.what, kLoads, load.median, load.mean, load.max);
    bench::Say("then %sFreeLibrary: median %.3f ms, max %.3f ms", mode.bare ? "" : "factory released and ",
               unload.median, unload.max);
    bench::Summary(mode.summary, load.median);
    return load.median;
}

}  // namespace

int main(int argc, char** argv)
{
    for (const LoadMode& mode : kModes)
        if (argc > 1 && !strcmp(argv[1], mode.option))
            return Child(mode);

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    double medians[std::size(kModes)] = {};
    for (size_t m = 0; m < std::size(kModes); m++)
        if ((medians[m] = LoadSet(self, kModes[m])) < 0)
            return 1;
    bench::Say("with the imports loaded, Quorlin64.dll takes %.2f times the bare DLL's load",
               medians[kPreloaded] / medians[kBarePreloaded]);
    return 0;
}
