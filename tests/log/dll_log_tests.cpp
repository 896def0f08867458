// Logging inside the real DLL, loaded and unloaded as LogonUI does: the load neither waits for
// the writer nor makes it, the first lines are kept, and an unload leaves no writer behind.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "Guids.h"
#include "IatPatch.h"
#include "LogTestSupport.h"
#include "TestPaths.h"

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

std::string ProcessIdText()
{
    char text[32];
    snprintf(text, sizeof text, "%06lu", GetCurrentProcessId());
    return text;
}

// Logger 0's files of this process, in the dated folders under <temp>\Log.
std::vector<std::string> OwnLogFiles()
{
    std::vector<std::string> files;
    const std::string root = logtest::TempFolder() + "Log\\";
    for (const std::string& day : logtest::FoldersIn(root, "*.log")) {
        const std::string folder = root + day + "\\";
        for (const std::string& name : logtest::FilesIn(folder))
            if (name.rfind("log_dll_tests_Main_", 0) == 0 && name.find("_" + ProcessIdText() + "_") != std::string::npos)
                files.push_back(folder + name);
    }
    return files;
}

std::string OwnLogText()
{
    std::string text;
    for (const std::string& file : OwnLogFiles())
        text += logtest::ReadFile(file);
    return text;
}

using logtest::AllEnded;
using logtest::ThreadsOfThisProcess;

class DllLogging : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override
    {
        if (dll)
            FreeLibrary(dll);
        Clean();
    }
    void Clean()
    {
        for (const std::string& file : OwnLogFiles())
            DeleteFileA(file.c_str());
    }

    // Loads the DLL, noting the threads it starts, and answers how long the load took in ms.
    long long Load()
    {
        const std::set<DWORD> before = ThreadsOfThisProcess();
        auto begin = std::chrono::steady_clock::now();
        dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
        auto end = std::chrono::steady_clock::now();
        started.clear();
        NoteThreadsSince(before);
        EXPECT_NE(dll, nullptr) << GetLastError();
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - begin).count();
    }
    void NoteThreadsSince(const std::set<DWORD>& before) { started.merge(logtest::ThreadsSince(before)); }
    void Unload()
    {
        ASSERT_TRUE(FreeLibrary(dll));
        dll = nullptr;
    }
    // Has the provider made once, which writes its first debug line; the threads that makes
    // (the writer, for the first line after a load) join those of the load.
    void MakeProvider()
    {
        auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        ASSERT_NE(getClassObject, nullptr);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        IUnknown* provider = nullptr;
        const std::set<DWORD> before = ThreadsOfThisProcess();
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
        NoteThreadsSince(before);
        provider->Release();
        factory->Release();
    }

    HMODULE dll = nullptr;
    std::set<DWORD> started;
};

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The local date a year on, as the DLL reads it once its load is over.
VOID WINAPI NextYearsLocalTime(LPSYSTEMTIME time)
{
    GetLocalTime(time);
    ++time->wYear;
}

const char kStarted[] = " LOG_ALARM -----------------  logbook thread started!   ----------------------------";
const char kCreated[] = " LOG_DEBUG CMoxProvider::CMox_CreateInstance";

}  // namespace

TEST_F(DllLogging, LoadDoesNotWaitForTheWriterAndKeepsTheFirstLines)
{
    // Waiting for the writer inside the load took the whole 3000 ms.
    EXPECT_LT(Load(), 2000);
    EXPECT_TRUE(started.empty()) << "the load made a thread: the writer waits for the first line";
    MakeProvider();
    Unload();
    EXPECT_EQ(started.size(), 1u) << "the writer, made by the first line";
    EXPECT_TRUE(AllEnded(started)) << "the writer thread outlived the unload";

    const std::string text = OwnLogText();
    EXPECT_EQ(logtest::CountOf(text, kStarted), 1) << text;
    EXPECT_EQ(logtest::CountOf(text, kCreated), 1) << text;
    EXPECT_LT(text.find(kStarted), text.find(kCreated));
    EXPECT_EQ(logtest::CountOf(text, " LOG_ALARM logger id=0 key=Main name=Main path="), 1);
}

TEST_F(DllLogging, FilesLieInTheDatedFolderUnderTheTemporaryFolder)
{
    SYSTEMTIME today;
    GetLocalTime(&today);
    Load();
    MakeProvider();
    Unload();
    char dated[64];
    snprintf(dated, sizeof dated, "%04d%02d%02d.log", today.wYear, today.wMonth, today.wDay);
    const std::vector<std::string> files = OwnLogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].find(logtest::TempFolder() + "Log\\" + dated + "\\log_dll_tests_Main_"), 0u) << files[0];
    EXPECT_NE(files[0].find("_" + ProcessIdText() + "_000.log"), std::string::npos) << files[0];
}

// Catches a load that leaves the log folder, or the temporary folder and date that name it, to
// the first line: after the load the temporary folder moves and the DLL's local date is a year
// on, and the first line still goes into the folder that the load made and dated.
TEST_F(DllLogging, LogFolderIsMadeAndDatedAtLoad)
{
    logtest::TestFolder atLoad("DllLogFolderAtLoad"), later("DllLogFolderLater");
    SYSTEMTIME today;
    GetLocalTime(&today);
    {
        logtest::TempFolderMoved temp(atLoad.path());
        Load();
    }
    EXPECT_TRUE(IsFolder(atLoad.path() + "Log")) << "not made at load";
    EXPECT_EQ(logtest::FoldersIn(atLoad.path() + "Log\\", "*"), std::vector<std::string>{}) << "nothing logged yet";

    logtest::TempFolderMoved temp(later.path());
    standins::ImportPatch nextYear(dll, "kernel32.dll", "GetLocalTime", reinterpret_cast<const void*>(&NextYearsLocalTime));
    ASSERT_TRUE(nextYear.Patched());
    MakeProvider();
    Unload();
    nextYear.Forget();

    char dated[64];
    snprintf(dated, sizeof dated, "%04d%02d%02d.log", today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(logtest::FoldersIn(atLoad.path() + "Log\\", "*"), std::vector<std::string>{dated});
    const std::vector<std::string> files = logtest::FilesIn(atLoad.path() + "Log\\" + dated + "\\");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("log_dll_tests_Main_", 0), 0u) << files[0];
    EXPECT_EQ(logtest::FoldersIn(later.path(), "*"), std::vector<std::string>{});
}

TEST_F(DllLogging, LoadLogUnloadTwiceInOneProcess)
{
    for (int round = 1; round <= 2; ++round) {
        Load();
        MakeProvider();
        MakeProvider();
        Unload();
        ASSERT_TRUE(AllEnded(started)) << "round " << round;
        const std::string text = OwnLogText();
        EXPECT_EQ(logtest::CountOf(text, kStarted), round);
        EXPECT_EQ(logtest::CountOf(text, kCreated), 2 * round);
    }
}

TEST_F(DllLogging, UnloadBeforeTheWriterEverRanLeavesNoThread)
{
    for (int round = 0; round < 3; ++round) {
        Load();
        Unload();
        ASSERT_TRUE(AllEnded(started)) << "round " << round;
    }
    EXPECT_TRUE(OwnLogFiles().empty()) << "nothing was logged, so nothing is written";
}
