// The real DLL's logging in the faults around it: a log folder that cannot be made, and an
// unload that comes while a burst of lines is still queued. The temporary folder of each test
// process is moved into a folder of its own, so the DLL's log files are the test's alone.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "CapturedStdout.h"
#include "Guids.h"
#include "LogTestSupport.h"
#include "ServiceFixture.h"
#include "TestPaths.h"

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

class DllLogFault : public testing::Test {
protected:
    DllLogFault() : folder(logtest::TestTag()), temp(folder.path()) {}
    ~DllLogFault() override
    {
        if (dll) FreeLibrary(dll);
    }

    // Loads the DLL and has its class factory; notes the threads the load started.
    void Load()
    {
        const std::set<DWORD> before = logtest::ThreadsOfThisProcess();
        dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
        ASSERT_NE(nullptr, dll) << GetLastError();
        started.clear();
        for (DWORD id : logtest::ThreadsOfThisProcess())
            if (!before.count(id)) started.insert(id);
        auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        ASSERT_EQ(S_OK, getClassObject(CLSID_CMoxProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    }

    // A provider at logon and its tile, called through count times as LogonUI's field
    // walk does; everything released again. Each round writes three lines.
    void Burst(int count)
    {
        ICredentialProvider* provider = nullptr;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)));
        ASSERT_EQ(S_OK, provider->SetUsageScenario(CPUS_LOGON, 0));
        ICredentialProviderCredential* tile = nullptr;
        ASSERT_EQ(S_OK, provider->GetCredentialAt(0, &tile));
        for (int i = 0; i < count; ++i) {
            DWORD fields = 0, credentials = 0, defaultCredential = 0;
            BOOL autoLogon = FALSE;
            provider->GetFieldDescriptorCount(&fields);
            provider->GetCredentialCount(&credentials, &defaultCredential, &autoLogon);
            PWSTR text = nullptr;
            if (SUCCEEDED(tile->GetStringValue(1, &text))) CoTaskMemFree(text);
        }
        tile->Release();
        provider->Release();
    }

    // Unloads and answers how long FreeLibrary took, in milliseconds.
    long long Unload()
    {
        factory->Release();
        factory = nullptr;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(FreeLibrary(dll));
        const auto end = std::chrono::steady_clock::now();
        dll = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - begin).count();
    }

    logtest::TestFolder folder;
    logtest::TempFolderMoved temp;
    HMODULE dll = nullptr;
    IClassFactory* factory = nullptr;
    std::set<DWORD> started;
};

}  // namespace

// Catches a logger that crashes, stalls or stops printing when its folder cannot be made, or
// that keeps trying to write files it cannot open.
TEST_F(DllLogFault, LogFolderThatCannotBeMadeLeavesLinesOnTheConsoleOnly)
{
    logtest::WriteFile(folder.path() + "Log", "a file where the log folder belongs");
    fuzz::CapturedStdout out(folder.path() + "stdout.txt");
    Load();
    Burst(50);
    Unload();
    const std::string printed = out.End();

    EXPECT_TRUE(logtest::AllEnded(started)) << "the writer outlived the unload";
    EXPECT_EQ(50, logtest::CountOf(printed, " LOG_DEBUG CMoxProvider::GetCredentialCount")) << printed.substr(0, 2000);
    EXPECT_EQ(1, logtest::CountOf(printed, " LOG_DEBUG CMoxProvider::CMox_CreateInstance"));
    // Its failure report is a coloured line, which needs a console this test does not have.
    EXPECT_EQ((std::vector<std::string>{"Log", "stdout.txt"}), logtest::FilesIn(folder.path()));
    EXPECT_EQ(std::vector<std::string>{}, logtest::FoldersIn(folder.path(), "*"))
        << "a folder was made in place of the blocked one";
}

// Catches an unload that hangs on a busy writer, crashes the process, leaves the writer
// running code of the unloaded module, or loses the lines still queued when it came.
// The writer rests 50 ms between passes; a burst of 9000 lines outruns it (here a third to
// three quarters of them were still queued when FreeLibrary came).
TEST_F(DllLogFault, UnloadRightAfterABurstWritesEveryQueuedLineAndTheProcessLivesOn)
{
    constexpr int kRounds = 3000;
    for (int load = 1; load <= 2; ++load) {
        Load();
        Burst(kRounds);
        EXPECT_LT(Unload(), 5000) << "load " << load;
        ASSERT_TRUE(logtest::AllEnded(started)) << "load " << load << ": the writer outlived the unload";

        const std::string text = logtest::AllText(folder.path() + "Log\\");
        EXPECT_EQ(load * kRounds, logtest::CountOf(text, " LOG_DEBUG GetFieldDescriptorCount "));
        EXPECT_EQ(load * kRounds, logtest::CountOf(text, " LOG_DEBUG CMoxProvider::GetCredentialCount "));
        EXPECT_EQ(load * kRounds, logtest::CountOf(text, " LOG_DEBUG CMoxCredential::GetStringValue "));
    }
}
