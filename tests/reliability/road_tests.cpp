// The logon road end to end through the LogonUI stand-in and the real DLL, watched for what a
// LogonUI plug-in must never do: leave task memory behind, free a password without overwriting
// it, or give up when another program holds the configuration database. Each case lays out a
// product installation of its own (install folder value, the fixture database, the sibling
// library stand-in); the cases share the failure atoms and the install folder value.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FailAtoms.h"
#include "InstallFolder.h"
#include "StandInOutput.h"
#include "TestPaths.h"
#include "TestProcess.h"
#include "WinHandles.h"

namespace {

using testsupport::ExpectInOrder;
using testsupport::ProgramRun;

// The fixture database's stored passwords, and one typed at the tile.
const wchar_t* const kPasswords[] = {L"Elec-Pw-1a", L"Emer-Pw-2b", L"\x7F51\x7EDCPw-3c", L"Typed-Pw-9z"};

class Road : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::SetFailAtoms({});
        install = std::make_unique<InstallFolder>(CurrentTestName());
        ASSERT_TRUE(CopyFileW((testsupport::ProgramDir() + L"logon_road.uz").c_str(), install->DatabasePath().c_str(),
                              FALSE));
        ASSERT_TRUE(CopyFileW((testsupport::ProgramDir() + L"siblings\\sibling_wait.dll").c_str(),
                              (install->ProductDir() + L"Vanterel64.dll").c_str(), FALSE));
    }
    void TearDown() override
    {
        install.reset();
        testsupport::SetFailAtoms({});
    }

    static ProgramRun Host(const std::wstring& arguments)
    {
        return testsupport::RunProgram(L"logonui_host.exe", L"--dll Quorlin64.dll " + arguments);
    }

    std::unique_ptr<InstallFolder> install;
};

std::wstring WatchEveryPassword()
{
    std::wstring arguments = L" --watch-memory";
    for (const wchar_t* password : kPasswords) arguments += std::wstring(L" --watch-secret ") + password;
    return arguments;
}

}  // namespace

// Catches a provider, tile, field descriptor, string or serialization block that is never
// freed, a library count that does not return to 0, and a password (stored, typed, protected
// or packed) whose task or heap memory goes back unzeroed, on the three roads LogonUI takes.
TEST_F(Road, LogonUnlockAndFailedRoadsLeaveNoTaskMemoryAndNoPasswordUnzeroed)
{
    struct Case {
        const wchar_t* arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {L"--scenario logon --result success",
         {"auto logon: 1", "GetSerialization: 0x00000000", "response: 2", "ReportResult: 0x00000000"}},
        {L"--scenario unlock --result success",
         {"auto logon: 1", "GetSerialization: 0x00000000", "response: 2", "ReportResult: 0x00000000"}},
        {L"--scenario logon --result logonfailure --user typist --password Typed-Pw-9z --submit",
         {"auto logon: 1", "GetSerialization: 0x00000000", "ReportResult: 0x00000000",
          "status: \"Incorrect password or username.\", icon 1", "SetStringValue(password): 0x00000000",
          "GetSerialization: 0x00000000", "ReportResult: 0x00000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines.front()) + " / " + std::to_string(&c - cases));
        testsupport::SetFailAtoms({});
        const ProgramRun run = Host(c.arguments + WatchEveryPassword());
        EXPECT_EQ(0u, run.exitCode) << run.output;
        std::vector<std::string> lines = c.lines;
        lines.insert(lines.end(), {"DllCanUnloadNow: 0x00000000", "secrets freed without zeroing: 0",
                                   "heap blocks freed holding a secret: 0", "task memory blocks left: 0"});
        ExpectInOrder(run.output, lines);
    }
}

// Catches a road that gives up, or logs on with nothing, when another program of the product
// holds the configuration database in an exclusive transaction: it waits and then completes.
TEST_F(Road, ADatabaseLockedByAnotherProcessMakesTheRoadWaitAndComplete)
{
    const DWORD holdMs = 3000;
    const std::wstring eventName = L"quorlin_road_locked_" + std::to_wstring(GetCurrentProcessId());
    util::UniqueHandle locked(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(locked);
    std::wstring command = L"\"" + testsupport::ProgramDir() + L"mox_sqlite_lock_holder.exe\" \"" +
                           install->DatabasePath() + L"\" " + std::to_wstring(holdMs) + L" " + eventName;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    util::UniqueHandle holder(pi.hProcess);
    util::UniqueHandle holderThread(pi.hThread);
    HANDLE waits[] = {locked.get(), holder.get()};
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, waits, FALSE, 60000)) << "the holder never locked";

    const ULONGLONG start = GetTickCount64();
    const ProgramRun run = Host(L"--scenario unlock --result success");
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    ExpectInOrder(run.output, {"GetSerialization: 0x00000000", "response: 2", "user \"netuser\", password 14 bytes",
                               "ReportResult: 0x00000000"});
    EXPECT_GE(took, holdMs / 2) << "the road did not wait for the lock";

    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.get(), 60000));
    DWORD holderExit = ~0u;
    GetExitCodeProcess(holder.get(), &holderExit);
    EXPECT_EQ(0u, holderExit) << "the holder's own transaction did not commit";
}
