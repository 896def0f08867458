// DLL load: from LoadLibraryW of Quorlin64.dll to the return of the first DllGetClassObject,
// in 20 fresh processes (this program started again with --child), median. A second set of
// 20 first loads the system DLLs that Quorlin64.dll imports, as LogonUI has them loaded
// already, so that what remains is the DLL's own load and static initialisation.
#include <windows.h>
#include <unknwn.h>

#include <cstdio>
#include <cstdlib>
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

int Child(bool preload)
{
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const std::wstring path = testsupport::ProviderDllPath();
    if (preload) {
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
    auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject)
        return 4;
    IUnknown* factory = nullptr;
    const HRESULT hr = getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    const double t1 = bench::WallSeconds();
    if (FAILED(hr) || !factory)
        return 5;
    factory->Release();
    const double t2 = bench::WallSeconds();
    FreeLibrary(module);
    const double t3 = bench::WallSeconds();
    // Marked, since the DLL may echo log lines on the same output.
    printf("\nload-ms %.6f unload-ms %.6f\n", (t1 - t0) * 1e3, (t3 - t2) * 1e3);
    fflush(stdout);
    return 0;
}

// Starts one child and reads its two figures; false when it failed.
bool OneLoad(const std::wstring& self, bool preload, double& loadMs, double& unloadMs)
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
    std::wstring command = L"\"" + self + (preload ? L"\" --child-preloaded" : L"\" --child");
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
           sscanf(output.c_str() + at + 1, "load-ms %lf unload-ms %lf", &loadMs, &unloadMs) == 2;
}

// One set of fresh processes; false when a child failed.
bool LoadSet(const std::wstring& self, bool preload)
{
    std::vector<double> loads, unloads;
    for (int i = 0; i < kLoads; ++i) {
        double loadMs = 0, unloadMs = 0;
        if (!OneLoad(self, preload, loadMs, unloadMs)) {
            bench::Say("FAILED: load %d", i + 1);
            return false;
        }
        loads.push_back(loadMs);
        unloads.push_back(unloadMs);
    }
    const bench::Distribution load = bench::ValueDistribution(loads);
    const bench::Distribution unload = bench::ValueDistribution(unloads);
    const char* what = preload ? "with its imports already loaded" : "nothing loaded before";
    bench::Say("LoadLibraryW to the first DllGetClassObject, %s, %d fresh processes: median %.3f ms, "
               "mean %.3f ms, max %.3f ms",
               what, kLoads, load.median, load.mean, load.max);
    bench::Say("then factory released and FreeLibrary: median %.3f ms, max %.3f ms", unload.median, unload.max);
    bench::Summary(preload ? "dll.load_to_class_object.preloaded.median_ms" : "dll.load_to_class_object.median_ms",
                   load.median);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && !strcmp(argv[1], "--child"))
        return Child(false);
    if (argc > 1 && !strcmp(argv[1], "--child-preloaded"))
        return Child(true);

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return LoadSet(self, false) && LoadSet(self, true) ? 0 : 1;
}
