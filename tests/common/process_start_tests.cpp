// How the switch manager starts programs, seen through this program's import pointers: every
// call below is recorded and passed on to Wine's own function, except the elevation and the
// linked token of the console user's token, which a stand-in answers as Windows does for the
// case's token (Wine gives every token the same answers). The programs started are the build's
// idle_process, terminated when the case ends. InstallDir is machine-wide: resource lock
// "install_dir".
#include <windows.h>
#include <userenv.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "InstallFolder.h"
#include "LogCapture.h"
#include "PlatformFunction.h"
#include "SwitchMgr.h"
#include "SwtType.h"
#include "TestPaths.h"

namespace {

// Only the test's own thread is recorded.
DWORD g_dwRecordingThread = 0;
bool Recording()
{
    return GetCurrentThreadId() == g_dwRecordingThread;
}

// Wine's function behind each spy, looked up into a slot of the spy's own.
using standins::PlatformFunction;

// A handle value is reused only once it is closed, and nothing but the product holds these
// objects (the test's own copies are duplicates of other values): a value that no longer
// names its object was closed.
bool ProcessClosed(HANDLE hProcess, DWORD dwProcessId)
{
    return GetProcessId(hProcess) != dwProcessId;
}

bool ThreadClosed(HANDLE hThread, DWORD dwThreadId)
{
    return GetThreadId(hThread) != dwThreadId;
}

LUID TokenId(HANDLE hToken)
{
    TOKEN_STATISTICS statistics = {};
    DWORD cb = 0;
    if (!GetTokenInformation(hToken, TokenStatistics, &statistics, sizeof statistics, &cb)) return LUID{};
    return statistics.TokenId;
}

struct IssuedToken {
    HANDLE hToken = nullptr;
    LUID id = {};
    bool Closed() const
    {
        const LUID now = TokenId(hToken);
        return now.LowPart != id.LowPart || now.HighPart != id.HighPart;
    }
};

// The console user's token as the case shapes it.
DWORD g_dwElevationType = TokenElevationTypeDefault;
bool g_bLinkedTokenGiven = false;
IssuedToken g_userToken;
IssuedToken g_linkedToken;

struct EnvironmentCall {
    HANDLE hToken;
    BOOL bInherit;
    void* pBlock;
};
std::vector<EnvironmentCall> g_environments;
std::vector<void*> g_destroyedBlocks;

struct StartCall {
    HANDLE hToken;  // null for CreateProcessW
    bool bApplicationName;
    BOOL bInheritHandles;
    DWORD dwCreationFlags;
    void* pEnvironment;
    bool bCurrentDirectory;
    PROCESS_INFORMATION pi;
};
std::vector<StartCall> g_starts;
std::vector<HANDLE> g_started;  // the test's own handles of the started programs

void ResetRecords()
{
    g_userToken = g_linkedToken = IssuedToken();
    g_environments.clear();
    g_destroyedBlocks.clear();
    g_starts.clear();
}

// A primary token of this process's user, as WTSQueryUserToken gives it to a service.
HANDLE NewPrimaryToken()
{
    HANDLE hOwn = nullptr;
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &hOwn)) return nullptr;
    DuplicateTokenEx(hOwn, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &hToken);
    CloseHandle(hOwn);
    return hToken;
}

// A token of a split administrator (elevation type full or limited) has its other half as its
// linked token, given to the caller to close; a default token has none.
BOOL WINAPI StandinGetTokenInformation(HANDLE hToken, TOKEN_INFORMATION_CLASS infoClass, LPVOID pInfo, DWORD cb,
                                       PDWORD pcbReturned)
{
    static decltype(&GetTokenInformation) real;
    const bool bShaped = hToken && hToken == g_userToken.hToken;
    if (bShaped && infoClass == TokenElevationType) {
        *pcbReturned = sizeof(DWORD);
        if (cb < sizeof(DWORD)) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
        *static_cast<DWORD*>(pInfo) = g_dwElevationType;
        return TRUE;
    }
    if (bShaped && infoClass == TokenLinkedToken) {
        if (!g_bLinkedTokenGiven) return SetLastError(ERROR_NO_SUCH_LOGON_SESSION), FALSE;
        *pcbReturned = sizeof(TOKEN_LINKED_TOKEN);
        if (cb < sizeof(TOKEN_LINKED_TOKEN)) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
        g_linkedToken.hToken = NewPrimaryToken();
        g_linkedToken.id = TokenId(g_linkedToken.hToken);
        static_cast<TOKEN_LINKED_TOKEN*>(pInfo)->LinkedToken = g_linkedToken.hToken;
        return TRUE;
    }
    return PlatformFunction(real, L"advapi32.dll", "GetTokenInformation")(hToken, infoClass, pInfo, cb, pcbReturned);
}

// The test's own handle of a started program, for terminating it.
void KeepStarted(HANDLE hProcess)
{
    HANDLE hOwn = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), hProcess, GetCurrentProcess(), &hOwn, 0, FALSE, DUPLICATE_SAME_ACCESS))
        g_started.push_back(hOwn);
}

void RecordStart(HANDLE hToken, LPCWSTR pszApplication, BOOL bInherit, DWORD dwFlags, void* pEnvironment,
                 LPCWSTR pszCurrentDirectory, const PROCESS_INFORMATION& pi)
{
    KeepStarted(pi.hProcess);
    g_starts.push_back({hToken, pszApplication != nullptr, bInherit, dwFlags, pEnvironment,
                        pszCurrentDirectory != nullptr, pi});
}

BOOL WINAPI SpyCreateProcessAsUserW(HANDLE hToken, LPCWSTR pszApplication, LPWSTR pszCmdLine,
                                    LPSECURITY_ATTRIBUTES pProcessAttributes, LPSECURITY_ATTRIBUTES pThreadAttributes,
                                    BOOL bInherit, DWORD dwFlags, LPVOID pEnvironment, LPCWSTR pszCurrentDirectory,
                                    LPSTARTUPINFOW pStartup, LPPROCESS_INFORMATION pInfo)
{
    static decltype(&CreateProcessAsUserW) real;
    const BOOL bOk = PlatformFunction(real, L"advapi32.dll", "CreateProcessAsUserW")(
        hToken, pszApplication, pszCmdLine, pProcessAttributes, pThreadAttributes, bInherit, dwFlags, pEnvironment,
        pszCurrentDirectory, pStartup, pInfo);
    if (bOk && Recording()) RecordStart(hToken, pszApplication, bInherit, dwFlags, pEnvironment, pszCurrentDirectory, *pInfo);
    return bOk;
}

BOOL WINAPI SpyCreateProcessW(LPCWSTR pszApplication, LPWSTR pszCmdLine, LPSECURITY_ATTRIBUTES pProcessAttributes,
                              LPSECURITY_ATTRIBUTES pThreadAttributes, BOOL bInherit, DWORD dwFlags,
                              LPVOID pEnvironment, LPCWSTR pszCurrentDirectory, LPSTARTUPINFOW pStartup,
                              LPPROCESS_INFORMATION pInfo)
{
    static decltype(&CreateProcessW) real;
    const BOOL bOk = PlatformFunction(real, L"kernel32.dll", "CreateProcessW")(
        pszApplication, pszCmdLine, pProcessAttributes, pThreadAttributes, bInherit, dwFlags, pEnvironment,
        pszCurrentDirectory, pStartup, pInfo);
    if (bOk && Recording()) RecordStart(nullptr, pszApplication, bInherit, dwFlags, pEnvironment, pszCurrentDirectory, *pInfo);
    return bOk;
}

}  // namespace

extern "C" {

decltype(&GetTokenInformation) __imp_GetTokenInformation = StandinGetTokenInformation;
decltype(&CreateProcessAsUserW) __imp_CreateProcessAsUserW = SpyCreateProcessAsUserW;
decltype(&CreateProcessW) __imp_CreateProcessW = SpyCreateProcessW;

// The headers declare these without an import pointer: the definitions here take the place of
// the import library's jump stubs.
BOOL WINAPI WTSQueryUserToken(ULONG ulSessionId, PHANDLE phToken)
{
    static decltype(&WTSQueryUserToken) real;
    const BOOL bOk = PlatformFunction(real, L"wtsapi32.dll", "WTSQueryUserToken")(ulSessionId, phToken);
    if (bOk && Recording()) g_userToken = {*phToken, TokenId(*phToken)};
    return bOk;
}

BOOL WINAPI CreateEnvironmentBlock(LPVOID* ppEnvironment, HANDLE hToken, BOOL bInherit)
{
    static decltype(&CreateEnvironmentBlock) real;
    const BOOL bOk = PlatformFunction(real, L"userenv.dll", "CreateEnvironmentBlock")(ppEnvironment, hToken, bInherit);
    if (bOk && Recording()) g_environments.push_back({hToken, bInherit, *ppEnvironment});
    return bOk;
}

BOOL WINAPI DestroyEnvironmentBlock(LPVOID pEnvironment)
{
    static decltype(&DestroyEnvironmentBlock) real;
    if (Recording()) g_destroyedBlocks.push_back(pEnvironment);
    return PlatformFunction(real, L"userenv.dll", "DestroyEnvironmentBlock")(pEnvironment);
}

}  // extern "C"

namespace {

class ProcessStart : public testing::Test {
protected:
    ProcessStart()
    {
        DeleteInstallDirValue();  // the managers then open no database
        g_dwRecordingThread = GetCurrentThreadId();
    }
    ~ProcessStart() override
    {
        g_dwRecordingThread = 0;
        for (HANDLE hProcess : g_started) {
            TerminateProcess(hProcess, 0);
            WaitForSingleObject(hProcess, 5000);
            CloseHandle(hProcess);
        }
        g_started.clear();
    }

    CSwitchMgr* Switch() { return CSwitchMgr::GetInstance(); }
    std::wstring IdleCommand() const { return L"\"" + testsupport::ProgramDir() + L"idle_process.exe\""; }

    LogCapture m_log;
};

}  // namespace

TEST_F(ProcessStart, ConsoleStartRunsWithTheLinkedTokenAndOnlyTheUsersEnvironmentAndClosesEverything)
{
    const struct {
        DWORD dwElevationType;
        bool bLinkedTokenGiven;
        bool bUsesLinked;
    } cases[] = {
        {TokenElevationTypeDefault, false, false},
        {TokenElevationTypeFull, true, true},
        {TokenElevationTypeLimited, true, true},
        {TokenElevationTypeLimited, false, false},  // the linked token cannot be had
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("elevation type " + std::to_string(c.dwElevationType) +
                     (c.bLinkedTokenGiven ? ", linked token" : ", no linked token"));
        ResetRecords();
        g_dwElevationType = c.dwElevationType;
        g_bLinkedTokenGiven = c.bLinkedTokenGiven;
        std::wstring strCmd = IdleCommand();
        ASSERT_EQ(0, Switch()->CreateProcessAsCurActiveSession(&strCmd[0]));

        ASSERT_NE(nullptr, g_userToken.hToken);
        ASSERT_EQ(c.bUsesLinked, g_linkedToken.hToken != nullptr);
        const HANDLE hUsed = c.bUsesLinked ? g_linkedToken.hToken : g_userToken.hToken;
        ASSERT_EQ(1u, g_environments.size());
        EXPECT_EQ(hUsed, g_environments[0].hToken);
        EXPECT_FALSE(g_environments[0].bInherit) << "the caller's environment must stay out";
        ASSERT_EQ(1u, g_starts.size());
        const StartCall& start = g_starts[0];
        EXPECT_EQ(hUsed, start.hToken);
        EXPECT_EQ(g_environments[0].pBlock, start.pEnvironment);
        EXPECT_EQ(static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT), start.dwCreationFlags);
        EXPECT_FALSE(start.bInheritHandles);
        EXPECT_FALSE(start.bCurrentDirectory);
        EXPECT_EQ(std::vector<void*>{start.pEnvironment}, g_destroyedBlocks);
        EXPECT_TRUE(g_userToken.Closed());
        EXPECT_TRUE(!c.bUsesLinked || g_linkedToken.Closed());
        EXPECT_TRUE(ProcessClosed(start.pi.hProcess, start.pi.dwProcessId));
        EXPECT_TRUE(ThreadClosed(start.pi.hThread, start.pi.dwThreadId));
    }
}

TEST_F(ProcessStart, ProfileProgramsStartWithNothingOfTheirOwnAndTheirHandlesAreClosed)
{
    const std::wstring strFolder = MakeTestFolder(CurrentTestName());
    const std::wstring strProfile = strFolder + L"\\Corvasse.ini";
    std::ofstream(strProfile.c_str(), std::ios::binary) << "[NETCEXECUTE]\r\nnumber=2\r\nexecute1=idle_process.exe\r\nparam1=one\r\n"
                                         "execute2=idle_process.exe\r\n";
    ResetRecords();
    EXPECT_EQ(0, Switch()->ExecuteByIni(strProfile.c_str(), Swt_net, testsupport::ProgramDir().c_str()));

    ASSERT_EQ(2u, g_starts.size());
    for (const StartCall& start : g_starts) {
        EXPECT_FALSE(start.bApplicationName);
        EXPECT_FALSE(start.bInheritHandles);
        EXPECT_EQ(0u, start.dwCreationFlags);
        EXPECT_EQ(nullptr, start.pEnvironment);
        EXPECT_FALSE(start.bCurrentDirectory) << "the caller's current folder";
        EXPECT_TRUE(ProcessClosed(start.pi.hProcess, start.pi.dwProcessId));
        EXPECT_TRUE(ThreadClosed(start.pi.hThread, start.pi.dwThreadId));
    }
    RemoveTree(strFolder);
}
