// Process lookup and termination, on copies of a small program under an image name of this
// test's own.
#include "ProcessMgr.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring ProgramDir()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    // The + 1 keeps the trailing backslash, so a file name can be appended directly.
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// SetUp copies the sleeper program to the temp folder under a name holding this process's id, so a
// lookup by image_ meets the processes of this test and not those of another run. Start records
// what it launches in started_, which owns the handles until TearDown.
class ProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        image_ = L"QuorlinSleeper" + std::to_wstring(GetCurrentProcessId()) + L".exe";
        path_ = std::wstring(temp) + image_;
        ASSERT_TRUE(CopyFileW((ProgramDir() + L"util_sleeper.exe").c_str(), path_.c_str(), FALSE));
    }

    void TearDown() override
    {
        // A process the test has already killed is simply terminated again, and its wait returns
        // at once. The wait matters for the others: the image file cannot be deleted while a
        // process still runs from it.
        for (const auto& pi : started_) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        DeleteFileW(path_.c_str());
    }

    // The reference points into started_, and the next Start may move the vector's storage.
    // Callers therefore copy the field they need in the same statement.
    const PROCESS_INFORMATION& Start()
    {
        STARTUPINFOW si{sizeof si};
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write to its command line, so it gets a modifiable string and not a
        // literal.
        std::wstring commandLine = L"\"" + path_ + L"\"";
        EXPECT_TRUE(CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &si, &pi));
        started_.push_back(pi);
        return started_.back();
    }

    static DWORD ExitCodeAfterEnd(HANDLE process)
    {
        // A timeout gives STILL_ACTIVE (259), which cannot be mistaken for the exit code 4 the
        // tests expect.
        if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }

    static bool Running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

    std::wstring image_;
    std::wstring path_;
    std::vector<PROCESS_INFORMATION> started_;
};

std::wstring SwapAsciiCase(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

}  // namespace

TEST_F(ProcessTest, FindsARunningProcessByImageName)
{
    const DWORD id = Start().dwProcessId;
    ASSERT_NE(id, 0u);

    EXPECT_EQ(CProcessMgr::GetProcessIdByName(image_.c_str()), static_cast<int>(id));
    EXPECT_EQ(CProcessMgr::GetProcessIdByName(SwapAsciiCase(image_).c_str()), static_cast<int>(id));
    EXPECT_EQ(CProcessMgr::GetProcessIdByName(path_.c_str()), -2);   // a full path names no image
    EXPECT_EQ(CProcessMgr::GetProcessIdByName((image_ + L"x").c_str()), -2);
    // The name without its first letter is still a suffix of the image name, so this fails if the
    // match is not on the whole name.
    EXPECT_EQ(CProcessMgr::GetProcessIdByName(image_.substr(1).c_str()), -2);
    EXPECT_EQ(CProcessMgr::GetProcessIdByName(L""), -1);
    EXPECT_EQ(CProcessMgr::GetProcessIdByName(nullptr), -1);
}

TEST_F(ProcessTest, KillTerminatesOneProcessPerCallWithExitCode4)
{
    const HANDLE first = Start().hProcess;
    const HANDLE second = Start().hProcess;
    ASSERT_TRUE(first && second);

    EXPECT_EQ(CProcessMgr::KillProcess(image_.c_str()), 0);
    // Exactly one of the two has gone.
    const DWORD index = WaitForMultipleObjects(2, std::vector<HANDLE>{first, second}.data(), FALSE, 5000);
    ASSERT_TRUE(index == WAIT_OBJECT_0 || index == WAIT_OBJECT_0 + 1);
    const HANDLE killed = index == WAIT_OBJECT_0 ? first : second;
    const HANDLE survivor = killed == first ? second : first;
    EXPECT_EQ(ExitCodeAfterEnd(killed), 4u);
    EXPECT_TRUE(Running(survivor));

    EXPECT_EQ(CProcessMgr::KillProcess(SwapAsciiCase(image_).c_str()), 0);
    EXPECT_EQ(ExitCodeAfterEnd(survivor), 4u);

    // Both processes have ended although the fixture still holds their handles, so the name must
    // no longer be found.
    EXPECT_EQ(CProcessMgr::KillProcess(image_.c_str()), -2);
    EXPECT_EQ(CProcessMgr::KillProcess(L""), -1);
    EXPECT_EQ(CProcessMgr::KillProcess(nullptr), -1);
}
